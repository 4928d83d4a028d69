/* The web process extension's shared library, embedded at build time. */
    .section .rodata.varzo_webext, "a"
    .balign 64
    .global varzo_webext_blob
    .type varzo_webext_blob, @object
varzo_webext_blob:
    .incbin VARZO_WEBEXT_LIBRARY
    .global varzo_webext_blob_end
varzo_webext_blob_end:
    .section .note.GNU-stack, "", @progbits
