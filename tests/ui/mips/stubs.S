# Empty functions under the names of the menu functions: the mod links against them, and the host maps
# each one's address to the base export of the same name.
    .set noreorder
    .text
    .macro stub name
    .globl \name
    .type \name, @function
    .ent \name
\name:
    jr $ra
    nop
    .end \name
    .size \name, . - \name
    .endm

    stub recompui_create_context
    stub recompui_open_context
    stub recompui_close_context
    stub recompui_show_context
    stub recompui_context_root
    stub recompui_create_label
    stub recompui_create_button
    stub recompui_create_textinput
    stub recompui_create_slider
    stub recompui_set_input_text
    stub recompui_get_input_text
    stub recompui_get_input_value_float
    stub recompui_register_callback
