#pragma once
// The shortest text of a finite double, as std::to_chars writes it without a format, made
// quickly for the common reals: a whole number of thousandths with at most 15 significant digits.

namespace app_lib::framework::plugins::sql {

// Writes `d` into `buf` (at least 32 chars) and answers the end.
char* real_text(char* buf, double d);

}
