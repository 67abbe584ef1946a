// Section switching, .include and the reporting directives (their handlers
// are declared in vok/directives.h): the include search list that -I fills,
// and the MRI section form that the ELF .section hands over under -M.
#pragma once

#include <string>
#include <vector>

// The include search list: empty until the first -I, which puts "." first.
extern std::vector<std::string> include_dirs;
void add_include_dir(const char* path);
// Empties the list: the start of a run.
void include_dirs_reset();

// The MRI form of section selection (.section under -M); not supported for
// this processor: an error, and the statement is skipped.
void s_mri_sect(char* type);
