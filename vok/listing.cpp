// The listing hooks, inert until the listing is built: nothing is recorded.
#include "vok/listing.h"

void listing_error(const char *) {}
void listing_warning(const char *) {}
void listing_print(const char *) {}
