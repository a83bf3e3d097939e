// The checks of the validator, one routine each; check_list.cpp names them and orders them.
#pragma once

#include "check.h"

namespace validate {

// Declares check routines that share one signature, that of Check::run, so that check_list.cpp can
// store them as plain function pointers; the two must change together. A routine returns nothing:
// it takes its seed and strictness from the context and hands back its findings through the
// report.
void checkLoading(const CheckContext& context, CheckReport& report);
void checkExports(const CheckContext& context, CheckReport& report);
void checkDescriptor(const CheckContext& context, CheckReport& report);
void checkDispatcher(const CheckContext& context, CheckReport& report);
void checkLifecycle(const CheckContext& context, CheckReport& report);
void checkManyInstances(const CheckContext& context, CheckReport& report);
void checkRealTimeSafety(const CheckContext& context, CheckReport& report);
void checkDeterminism(const CheckContext& context, CheckReport& report);
void checkRatesAndBlocks(const CheckContext& context, CheckReport& report);
void checkOutputHygiene(const CheckContext& context, CheckReport& report);
void checkInputTorture(const CheckContext& context, CheckReport& report);
void checkControlFuzz(const CheckContext& context, CheckReport& report);

}  // namespace validate
