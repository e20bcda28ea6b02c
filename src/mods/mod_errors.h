// Result codes of the mod system and their texts.
//
// Opening a mod, loading the enabled mods of a game and loading one mod's code each report through
// their own enumeration; 0 is success in all three. A code travels with a string parameter that names
// the offending key, file, function or value. The texts are shown to the player as they are.
#pragma once

#include <cstdint>
#include <string>

namespace recomp::mods {

enum class ModOpenError : int32_t {
    Good = 0,
    ModMissing = 1,
    NotFileOrFolder = 2,
    ReadFailed = 3,
    NotAZip = 4,
    NoManifest = 5,
    ManifestUnparsable = 6,
    ManifestNotObject = 7,
    FieldWrongType = 8,
    SchemaFieldMissing = 9,
    SchemaFieldWrongType = 10,
    SchemaDefaultInvalid = 11,
    VersionInvalid = 12,
    MinimumVersionInvalid = 13,
    DependencyInvalid = 14,
    FieldMissing = 15,
    DuplicateModId = 16,
    OtherGame = 17,
    DisableDependencyInvalid = 18,
    HiddenDependencyInvalid = 19,
    DuplicateEnumKeys = 20,
    SeveralContentRoots = 21,
    ContentRootInvalid = 22,
};

enum class ModLoadError : int32_t {
    Good = 0,
    InvalidGame = 1,
    NeedsNewerRuntime = 2,
    DependencyMissing = 3,
    DependencyVersionWrong = 4,
    CodeLoadFailed = 5,
    RomPatchConflict = 6,
    RomPatchInvalid = 7,
};

enum class CodeModLoadError : int32_t {
    Good = 0,
    InternalError = 1,
    SymbolsWithoutBinary = 2,
    BinaryWithoutSymbols = 3,
    SymbolFileUnparsable = 4,
    DependencyNotInManifest = 5,
    OfflineLibraryLoadFailed = 6,
    LibraryLoadFailed = 7,
    NativeExportMissing = 8,
    RecompileFailed = 9,
    ReferenceSymbolMissing = 10,
    ImportMissing = 11,
    CallbackEventMissing = 12,
    ReplacedFunctionMissing = 13,
    HooksUnavailable = 14,
    HookedFunctionMissing = 15,
    FunctionNotHookable = 16,
    ReplacementFunctionMissing = 17,
    ReplacesBasePatchedFunction = 18,
    ConflictsWithOtherMod = 19,
    DuplicateExports = 20,
    OfflineModHookedByOther = 21,
    ApiVersionMissing = 22,
    ApiVersionUnsupported = 23,
};

// Codes outside the tables read "Unknown mod opening error: <n>", "Unknown mod loading error <n>" and
// "Unknown code mod loading error: <n>" (never "Good").
std::string open_error_text(ModOpenError error);
std::string load_error_text(ModLoadError error);
std::string code_load_error_text(CodeModLoadError error);

} // namespace recomp::mods
