#pragma once
// The workspace as other modules and the start-up see it: placing and resolving targets in the
// open workspace (paths.hpp), whole-file reads (file_copy.hpp), saved web pages
// (saved_pages.hpp), and the transfer states the start-up registers: dropped paths, pending
// attachments and their progress events (import.hpp, attachments.hpp, transfer_commands.hpp).

#include "desktop/workspace/attachments.hpp"
#include "desktop/workspace/file_copy.hpp"
#include "desktop/workspace/import.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/saved_pages.hpp"
#include "desktop/workspace/transfer_commands.hpp"
