// Placeholder until the archive reader lands: archives keep no member cache
// yet, so a closed member has nothing to be taken out of. The archive code
// takes this file over and removes the member from its archive's cache.
#include "orx/orx.h"

void _orx_archive_forget_member(orx_file*, orx_file*) {}
