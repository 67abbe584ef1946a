// The "srec" and "symbolsrec" target vectors. Their recognisers, readers and
// writers arrive with the S-record format and go into the slots here.
#include "orx/simple-vec.h"

constinit const orx_target srec_vec = orx_simple_target("srec", orx_flavour_srec, 0x1bf, 0x2e7);
constinit const orx_target symbolsrec_vec =
    orx_simple_target("symbolsrec", orx_flavour_srec, 0x1bf, 0x2e7);
