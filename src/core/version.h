// The program's version text and its build settings.
#pragma once

#include <string>

namespace zova {

// The version text with surrounding white space removed ("3.0.2").
std::string versionText();
// The accounting server's origin and the CA bundle the build was made with.
std::string buildOrigin();
std::string buildCAFile();

}  // namespace zova
