/* The packed asset table of the web interface, embedded at build time. */
    .section .rodata.varzo_assets, "a"
    .balign 64
    .global varzo_asset_blob
    .type varzo_asset_blob, @object
varzo_asset_blob:
    .incbin VARZO_ASSET_BLOB
    .global varzo_asset_blob_end
varzo_asset_blob_end:
    .section .note.GNU-stack, "", @progbits
