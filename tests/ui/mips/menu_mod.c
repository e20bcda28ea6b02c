/* A mod's menu code: builds a menu with the menu functions, shows it, reads values back and counts the
   clicks its callback receives. Built for the console with gcc-mips-linux-gnu. */

typedef unsigned int RecompuiContext;
/* Resources and contexts are plain numbers, not pointers, so the menu code can only hand them back
   to the menu functions. */
typedef unsigned int RecompuiResource;

/* The type tells which member of the union holds the data, so it must be checked before one is
   read. The four words fix the union at 16 bytes, whichever member is in use. */
typedef struct {
    unsigned int type;
    union {
        struct {
            float x;
            float y;
        } click;
        const char* text;
        unsigned int words[4];
    } data;
} RecompuiEventData;

typedef void (*RecompuiEventHandler)(RecompuiResource resource, const RecompuiEventData* data, void* userdata);

RecompuiContext recompui_create_context(void);
void recompui_open_context(RecompuiContext context);
void recompui_close_context(RecompuiContext context);
void recompui_show_context(RecompuiContext context);
RecompuiResource recompui_context_root(void);
RecompuiResource recompui_create_label(RecompuiContext context, RecompuiResource parent, const char* text,
                                       int style);
RecompuiResource recompui_create_button(RecompuiContext context, RecompuiResource parent, const char* text,
                                        int style);
RecompuiResource recompui_create_textinput(RecompuiContext context, RecompuiResource parent);
RecompuiResource recompui_create_slider(RecompuiContext context, RecompuiResource parent, int type, float min,
                                        float max, float step, float initial);
void recompui_set_input_text(RecompuiResource resource, const char* text);
char* recompui_get_input_text(RecompuiResource resource);
float recompui_get_input_value_float(RecompuiResource resource);
void recompui_register_callback(RecompuiResource resource, RecompuiEventHandler handler, void* userdata);

/* Everything the menu code remembers between calls: build_menu stores the handles, on_event adds
   up clicks and read_menu fills in value and text. */
struct MenuState {
    RecompuiContext context;
    RecompuiResource button;
    RecompuiResource input;
    RecompuiResource slider;
    RecompuiResource clicked;
    int clicks;
    float click_x;
    float value;
    char text[32];
};

struct MenuState menu_state = {0xFFFFFFFF, 0, 0, 0, 0, 0, 0.0f, 0.0f, "unread"};

static void on_event(RecompuiResource resource, const RecompuiEventData* data, void* userdata) {
    if (data->type == 1) {
        /* The userdata is a number carried in a pointer, which works because both are 32 bits wide
           on this target. It is registered as 5, so two clicks make 10, and a count that is not a
           multiple of 5 would show that it was not passed on intact. */
        menu_state.clicks += (int)userdata;
        menu_state.click_x = data->data.click.x;
        menu_state.clicked = resource;
    }
}

void build_menu(void) {
    RecompuiContext context = recompui_create_context();
    RecompuiResource root;
    /* The context is open while the elements are made and closed again before it is shown. The
       root is asked for without naming a context, so it too must be fetched in between. */
    recompui_open_context(context);
    root = recompui_context_root();
    recompui_create_label(context, root, "Mod settings", 1);
    menu_state.button = recompui_create_button(context, root, "Apply", 0);
    menu_state.input = recompui_create_textinput(context, root);
    recompui_set_input_text(menu_state.input, "player one");
    /* The starting value 35 is a multiple of the step 5 within 0 to 100, so snapping leaves it as
       it is. */
    menu_state.slider = recompui_create_slider(context, root, 1, 0.0f, 100.0f, 5.0f, 35.0f);
    recompui_register_callback(menu_state.button, on_event, (void*)5);
    recompui_close_context(context);
    recompui_show_context(context);
    menu_state.context = context;
}

void read_menu(void) {
    const char* text;
    int i;
    recompui_open_context(menu_state.context);
    text = recompui_get_input_text(menu_state.input);
    /* Stops after 31 characters, so the terminator below lands at index 31 at the latest, the last
       of the 32. "player one" ends at index 10; longer text is cut. */
    for (i = 0; i < 31 && text[i] != 0; i++) {
        menu_state.text[i] = text[i];
    }
    menu_state.text[i] = 0;
    menu_state.value = recompui_get_input_value_float(menu_state.slider);
    recompui_close_context(menu_state.context);
}
