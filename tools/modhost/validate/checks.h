// The checks of the validator, one routine each; check_list.cpp names them and orders them.
#pragma once

#include "check.h"

namespace validate {

void checkLoading(const CheckContext& context, CheckReport& report);
void checkFpuState(const CheckContext& context, CheckReport& report);
void checkStatusAndSleep(const CheckContext& context, CheckReport& report);
void checkDenormalCost(const CheckContext& context, CheckReport& report);
void checkCpu(const CheckContext& context, CheckReport& report);
void checkSoak(const CheckContext& context, CheckReport& report);

}  // namespace validate
