// Byte-order readers and writers that target vectors point to. On-disk
// integers always go through these, never through pointer casts: archive
// members are only 2-byte aligned.
#include "orx/orx.h"

uint32_t orx_getb16(const uint8_t* b) { return (uint32_t{b[0]} << 8) | b[1]; }

uint32_t orx_getl16(const uint8_t* b) { return (uint32_t{b[1]} << 8) | b[0]; }

int32_t orx_getb_signed_16(const uint8_t* b) {
  return static_cast<int16_t>(static_cast<uint16_t>(orx_getb16(b)));
}

int32_t orx_getl_signed_16(const uint8_t* b) {
  return static_cast<int16_t>(static_cast<uint16_t>(orx_getl16(b)));
}

void orx_putb16(uint32_t v, uint8_t* b) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}

void orx_putl16(uint32_t v, uint8_t* b) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t orx_getb32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

uint32_t orx_getl32(const uint8_t* b) {
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}

int32_t orx_getb_signed_32(const uint8_t* b) { return static_cast<int32_t>(orx_getb32(b)); }

int32_t orx_getl_signed_32(const uint8_t* b) { return static_cast<int32_t>(orx_getl32(b)); }

void orx_putb32(uint32_t v, uint8_t* b) {
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

void orx_putl32(uint32_t v, uint8_t* b) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

// This build has no 64-bit value type in its formats: a 64-bit field reaching
// these is an internal error, read as 0 and never written.
uint64_t orx_getb64(const uint8_t*) {
  orx_assert(__FILE__, __LINE__);
  return 0;
}

uint64_t orx_getl64(const uint8_t*) {
  orx_assert(__FILE__, __LINE__);
  return 0;
}

int64_t orx_getb_signed_64(const uint8_t*) {
  orx_assert(__FILE__, __LINE__);
  return 0;
}

int64_t orx_getl_signed_64(const uint8_t*) {
  orx_assert(__FILE__, __LINE__);
  return 0;
}

void orx_putb64(uint64_t, uint8_t*) { orx_assert(__FILE__, __LINE__); }

void orx_putl64(uint64_t, uint8_t*) { orx_assert(__FILE__, __LINE__); }
