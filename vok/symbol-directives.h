// The standard directives that define and qualify symbols, switch sections,
// read other files, set the logical position and report (their handlers are
// declared in vok/directives.h), with the include search list they share
// with the driver.
#pragma once

#include <string>
#include <vector>

// The include search list: empty until the first -I, which puts "." first.
extern std::vector<std::string> include_dirs;
void add_include_dir(const char *path);

// The MRI form of section selection (.section under -M); not supported for
// this processor: an error, and the statement is skipped.
void s_mri_sect(char *type);
