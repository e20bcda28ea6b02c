// The language hook's host in the program: the options, the application folder and the runtime's error
// report. Prompts are the menus' business; until they are installed the option check only restores.
#include "game/language/language_hook.h"
#include "game/options/option_services.h"
#include "game/options/port_options.h"
#include "runtime/app_folder.h"
#include "runtime/errors.h"

namespace velto::language {

void install_program_language_host(uint32_t usa_image_crc32) {
    LanguageHost host;
    host.language_option = [] { return get_language_option(); };
    host.app_folder = [] { return recomp::get_app_folder(); };
    host.report_error = [](const std::string& text) { guestos::report_error(text); };
    host.set_language_option = [](uint32_t value) {
        velto_options::option_services().get_general_config().set_option_value_and_notify("language", value);
    };
    host.usa_image_crc32 = usa_image_crc32;
    set_language_host(std::move(host));
}

} // namespace velto::language
