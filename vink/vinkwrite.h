// Turning the sized statement list into the library's link orders and
// writing the output.
#pragma once

#include "vink/vinklang.h"

namespace vink {

void build_link_order(lang_statement* statement);
void vinkwrite();

}  // namespace vink
