// Growable string buffers of the macro processor and the input stack.  The
// bytes come from power-of-two size classes whose elements are recycled
// through per-class free lists, since expansions make and drop many short
// buffers.  The bytes are not zero-terminated unless sb_terminate is called.
#pragma once

#include <cstdio>

struct sb_element;

struct sb {
  char* ptr;
  int len;
  int pot;           // the buffer holds 2^pot bytes
  sb_element* item;  // the free-list element owning the bytes
};

constexpr int sb_max_power_two = 30;

void sb_new(sb* buffer);  // class 5: 32 bytes
void sb_build(sb* buffer, int size_class);
void sb_kill(sb* buffer);
// Makes room for n more bytes.
void sb_check(sb* buffer, int n);
void sb_add_char(sb* buffer, int c);
void sb_add_string(sb* buffer, const char* text);
void sb_add_buffer(sb* buffer, const char* bytes, int length);
void sb_add_sb(sb* to, const sb* from);
void sb_reset(sb* buffer);
// Adds a zero byte behind the text without counting it; returns the bytes.
char* sb_terminate(sb* buffer);
// Adds a zero byte that counts as part of the text; returns the bytes.
char* sb_name(sb* buffer);
int sb_skip_white(int index, const sb* buffer);
int sb_skip_comma(int index, const sb* buffer);
void sb_print(std::FILE* stream, const sb* buffer);
void sb_print_at(std::FILE* stream, int index, const sb* buffer);

// Elements made so far of a size class (they are never freed).
int sb_elements_made(int size_class);
