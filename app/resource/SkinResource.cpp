// Embeds the packed skin (skin/ zipped at build time) as resource 205 of type "DATA".
#include "platform/resources.h"

#ifndef SKIN_ZIP_PATH
#error "SKIN_ZIP_PATH must name the packed skin"
#endif

__asm__(
    ".pushsection .rodata.skin_zip,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl orvalen_skin_zip_begin\n"
    ".hidden orvalen_skin_zip_begin\n"
    "orvalen_skin_zip_begin:\n"
    ".incbin \"" SKIN_ZIP_PATH "\"\n"
    ".globl orvalen_skin_zip_end\n"
    ".hidden orvalen_skin_zip_end\n"
    "orvalen_skin_zip_end:\n"
    ".popsection\n");

extern "C" const unsigned char orvalen_skin_zip_begin[];
extern "C" const unsigned char orvalen_skin_zip_end[];

EMBED_RESOURCE_REGISTRAR(SkinResource, 205, "DATA", orvalen_skin_zip_begin, orvalen_skin_zip_end)
