// The listing hooks, inert until the listing is built: nothing is recorded.
#include "vok/listing.h"

int listing;

void listing_error(const char *) {}
void listing_warning(const char *) {}
void listing_file(const char *) {}
void listing_newline(const char *) {}
void listing_source_line(unsigned int) {}
void listing_source_file(const char *) {}
