/*
 * Pins the two texts an AppError gives: the German display text from error_into_string and the
 * debug form naming the variant. It also pins which errors report a source.
 */
#include <gtest/gtest.h>

#include "core/error.hpp"

namespace qt::core {
namespace {

// Some variants put a fixed prefix before their text and keep it when the text is empty, as
// download("") shows. Others pass their text through unchanged, so launch("") displays as nothing.
TEST(AppErrorText, DisplayOfEveryVariant) {
  struct Case {
    AppError err;
    const char* text;
  } cases[] = {
      {AppError::http("x"), "Netzwerkfehler: x"},
      {AppError::db("x"), "Datenbankfehler: x"},
      {AppError::keyring("x"), "Schlüsselbund-Fehler: x"},
      {AppError::io("x"), "Dateifehler: x"},
      {AppError::json("expected value at line 3 column 5"), "Ungültiges JSON: expected value at line 3 column 5"},
      {AppError::zip("x"), "Archiv-Fehler: x"},
      {AppError::download("x"), "Download fehlgeschlagen: x"},
      {AppError::download(""), "Download fehlgeschlagen: "},
      {AppError::install("Installation fehlgeschlagen."), "Installation fehlgeschlagen."},
      {AppError::launch(""), ""},
      {AppError::auth("a"), "a"},
      {AppError::config("c"), "c"},
      {AppError::not_found("Konto nicht gefunden."), "Konto nicht gefunden."},
      {AppError::cancelled(), "Anmeldung abgebrochen"},
  };
  for (auto& c : cases) EXPECT_EQ(error_into_string(c.err), c.text);
  // Nine letters, a space and eleven letters make 21 bytes.
  EXPECT_EQ(std::string("Anmeldung abgebrochen").size(), 21u);
}

TEST(AppErrorText, DebugAndSource) {
  EXPECT_EQ(AppError::cancelled().debug(), "Cancelled");
  // The debug form escapes quotes inside the text, so Konto "x". comes out with a backslash before
  // each inner quote.
  EXPECT_EQ(AppError::not_found("Konto \"x\".").debug(), "NotFound(\"Konto \\\"x\\\".\")");
  EXPECT_TRUE(AppError::io("x").has_source());
  EXPECT_FALSE(AppError::install("x").has_source());
  EXPECT_FALSE(AppError::cancelled().has_source());
}

}  // namespace
}  // namespace qt::core
