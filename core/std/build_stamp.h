#pragma once
// When the program was compiled, as the compiler's __DATE__ ("Mmm dd yyyy")
// and __TIME__ ("hh:mm:ss").
//
// The stamp lives in one small unit of its own: the compiler cache can never
// reuse a unit that expands these macros, so a large unit that named them
// would be compiled anew by every build, even in a clone whose code is
// otherwise all cached.

namespace vimo {

const char* build_date();
const char* build_time();

}  // namespace vimo
