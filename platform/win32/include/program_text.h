// The program's texts in the user's language. Every text of the program enters the layers in
// English (its resources, its message boxes, the format of its captions, the layers' own notices),
// and each is looked up where it enters, in the catalog of the language the desktop asks for
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as gettext reads them). What the user typed or the system
// named (file and folder names, camera names, the referral) never passes through here, so it
// shows as it is. Without a catalog for the language the English text comes back unchanged.
#pragma once

#include <string>
#include <string_view>

// Marks a layer's own text, kept in a table and looked up where it is shown, for the catalog
// template (scripts/update-pot); as gettext's programs spell it.
#define N_(text) text

namespace win32 {

// The text in the user's language, or the text itself when the catalog has none for it.
std::wstring ProgramText(std::wstring_view english);

// A phrase that the program puts into one of its sentences as a value ("no pictures were
// saved"). A phrase that ends in details after ": " ("...in a file name: \":\"") is looked up up
// to and with the ": ", the details kept as they are.
std::wstring ProgramPhrase(std::wstring_view english);

// A message box's text: looked up whole, else by its first sentence, for a message made of the
// program's sentence and the system's reason ("Can't find webcamera. <why>."), whose full stops
// then become the language's own. A message never starts with what the user typed, so no file or
// referral name is looked up here.
std::wstring ProgramMessage(std::wstring_view english);

// The full stop of the user's language, for a sentence that the layers end or join to another:
// ". " before another sentence and "." at the end in English, "。" for both in Japanese.
std::wstring FullStop(bool anotherSentenceFollows);

// Whether the catalog holds this text: a format whose values may be phrases of the program.
bool IsProgramText(std::wstring_view english);

// The toolkit's own texts (the folder browser's buttons and columns, an edit's context menu) in
// the language of the program's catalog, from the toolkit's catalogs. Call once the application
// object exists.
void TranslateToolkitTexts();

// The language whose catalog is in use ("de", "pt_BR", "en" for the few texts of the sources
// that are not English), or empty when no catalog applies and every text is as the sources have it.
std::string ProgramLanguage();

}  // namespace win32

namespace win32::testing {

// Where the catalogs are looked for, for test programs that do not sit beside them.
void SetCatalogFolder(const std::string& folder);

// Chooses the language again from the environment, as a program started now would, after a test
// changed LANGUAGE, LC_ALL, LC_MESSAGES or LANG.
void ChooseLanguageAgain();

// Sets LANGUAGE (unsets it when empty) and chooses again: "de", or "C" for the English texts.
void UseLanguage(const std::string& language);

}  // namespace win32::testing
