// The checks of the validator, one routine each; check_list.cpp names them and orders them.
#pragma once

#include "check.h"

namespace validate {

void checkLoading(const CheckContext& context, CheckReport& report);
void checkDeterminism(const CheckContext& context, CheckReport& report);

}  // namespace validate
