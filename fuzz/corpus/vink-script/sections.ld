OUTPUT_FORMAT("elf32-vastro")
ENTRY(_start)
MEMORY { ram (rwx) : ORIGIN = 0x1000, LENGTH = 0x10000 }
PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; }
SECTIONS
{
  . = 0x1800000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) mark = .; . = ALIGN(8); LONG(1) } > ram :text
  .data : AT (ADDR (.text) + SIZEOF (.text)) { *(.data) BYTE(0x12) SHORT(0x1234) QUAD(1) FILL(0x90) } :data
  .bss (NOLOAD) : { PROVIDE(__bss_start = .); *(.bss) *(COMMON) }
  __end = DEFINED(__end) ? __end : MAX(., 0x2000) - (1 << 4) % 3;
  /DISCARD/ : { *(.comment) }
}
