#pragma once
// The page scripts of scripts/*.js, embedded into the program at build time.

#include <string_view>

namespace app_lib::desktop::web::scripts {

extern const std::string_view ask; // placeholder __LABEL__
extern const std::string_view menu; // placeholders __ASK__, __COPY__, __BOOKMARK__
extern const std::string_view focus;
extern const std::string_view bookmark; // placeholder __LISTEN__
extern const std::string_view save_prepare; // an async function of (pdfByType)
extern const std::string_view single_file; // an async function of no arguments

}
