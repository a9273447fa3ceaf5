// Numbers as design-system files and messages write them: the shortest decimal text that reads
// back to the same 64-bit value, never with an exponent.
//
//   format_number(1.5);        // "1.5"
//   format_number(0.1 + 0.2);  // "0.30000000000000004"
//   format_number(1e21);       // "1000000000000000000000"
//   format_number(-0.0);       // "0"
#pragma once

#include <string>

namespace pelm::doc::ds {

// Zero of either sign gives "0"; infinities and NaN give "inf", "-inf" and "nan".
std::string format_number(double v);

}  // namespace pelm::doc::ds
