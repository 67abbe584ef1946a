INPUT(a.o -lc)
GROUP(lib.a)
SEARCH_DIR(.)
OUTPUT(out)
TARGET(elf32-vastro)
SECTIONS { .text : { x = .; *(.text) } OVERLAY : { .o1 { *(.o1) } .o2 { *(.o2) } } }
VERSION { V1 { global: foo; local: *; }; }
