// The maker's texts shown in the banner and the closing lines.
#pragma once

#include <string_view>

constexpr std::string_view RightsNotice = "(C) 1995 Quillmoor Software.  All Rights Reserved.";
constexpr std::string_view SupportLine =
    "Quillmoor Software Support: QuillNet BBS (555) 010-4477 or (555) 010-4478";
