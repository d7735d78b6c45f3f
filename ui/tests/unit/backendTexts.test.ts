// The back end's messages as the page receives them (with the error kinds' prefixes and
// sample values in the places the back end fills), and what an English page shows.
import { describe, expect, it } from "vitest";
import { english } from "./englishPage";

const signIn: Array<[string, string]> = [
  ["Microsoft hat kein Refresh-Token geliefert.", "Microsoft returned no refresh token."],
  ["Xbox Live hat keinen User-Hash geliefert.", "Xbox Live returned no user hash."],
  ["Dieses Konto wurde von Xbox gesperrt.", "This account has been banned by Xbox."],
  [
    "Für dieses Konto sind Online-Funktionen durch die Jugendschutzeinstellungen deaktiviert. Ein Erwachsener muss sie unter account.xbox.com freigeben.",
    "Online features are turned off for this account by its parental controls. An adult must allow them at account.xbox.com.",
  ],
  [
    "Dieses Microsoft-Konto hat noch kein Xbox-Profil. Melde dich einmal auf www.xbox.com an, um eines zu erstellen, und versuche es erneut.",
    "This Microsoft account has no Xbox profile yet. Sign in once at www.xbox.com to create one, and try again.",
  ],
  ["Xbox Live ist in deinem Land nicht verfügbar.", "Xbox Live is not available in your country."],
  ["Für dieses Konto ist eine Altersverifizierung erforderlich (Südkorea).", "This account needs age verification (South Korea)."],
  [
    "Dieses Konto gehört einem Kind und muss von einem Erwachsenen zu einer Microsoft-Familie hinzugefügt werden.",
    "This account belongs to a child and must be added to a Microsoft family by an adult.",
  ],
  ["Xbox-Autorisierung fehlgeschlagen (Fehler 2148916230).", "Xbox authorization failed (error 2148916230)."],
  ["Xbox-Autorisierung fehlgeschlagen (HTTP 500).", "Xbox authorization failed (HTTP 500)."],
  ["Xbox-Live-Anmeldung fehlgeschlagen (HTTP 400).", "Xbox Live sign-in failed (HTTP 400)."],
  ["Minecraft-Anmeldung fehlgeschlagen (HTTP 503).", "Minecraft sign-in failed (HTTP 503)."],
  ["Minecraft-Profil konnte nicht geladen werden (HTTP 500).", "Could not load the Minecraft profile (HTTP 500)."],
  ["Microsoft-Anmeldung fehlgeschlagen: AADSTS70000: The code was rejected", "Microsoft sign-in failed: AADSTS70000: The code was rejected"],
  ["Microsoft-Anmeldung fehlgeschlagen: unbekannter Fehler", "Microsoft sign-in failed: unknown error"],
  [
    "Microsoft-Anmeldung konnte nicht gestartet werden: invalid_client",
    "Could not start the Microsoft sign-in: invalid_client",
  ],
  ["Token-Erneuerung fehlgeschlagen: invalid_grant", "Token renewal failed: invalid_grant"],
  ["Die Microsoft-Sitzung ist abgelaufen. Bitte melde dich erneut an.", "The Microsoft session has expired. Please sign in again."],
  ["Das erneuerte Login gehört zu einem anderen Minecraft-Konto.", "The renewed login belongs to a different Minecraft account."],
  ["Konto nicht gefunden.", "Account not found."],
  ["Beschädigter Schlüsselbund-Eintrag: QUARRYTIDE:token", "Damaged keyring entry: QUARRYTIDE:token"],
  ["Schlüsselbund-Fehler: Cannot autolaunch D-Bus", "Keyring error: Cannot autolaunch D-Bus"],
  ["Dein Konto ist dauerhaft gesperrt. Grund: Spam", "Your account is banned permanently. Reason: Spam"],
  ["Dein Konto ist bis 2027-01-01 gesperrt. Grund: Spam", "Your account is banned until 2027-01-01. Reason: Spam"],
];

const network: Array<[string, string]> = [
  ["Netzwerkfehler: HTTP-Client konnte nicht erstellt werden", "Network error: Could not create the HTTP client"],
  ["Netzwerkfehler: Übertragung abgebrochen (https://cdn.modrinth.com/a.jar)", "Network error: Transfer aborted (https://cdn.modrinth.com/a.jar)"],
  [
    "Netzwerkfehler: Übertragung stockt: weniger als 1024 Bytes/s in 30 s (https://cdn.modrinth.com/a.jar)",
    "Network error: Transfer stalled: less than 1024 bytes/s in 30 s (https://cdn.modrinth.com/a.jar)",
  ],
  ["Netzwerkfehler: zu viele Weiterleitungen (https://a.example/)", "Network error: too many redirects (https://a.example/)"],
  ["Netzwerkfehler: ungültige Weiterleitung (https://a.example/)", "Network error: invalid redirect (https://a.example/)"],
  [
    "Netzwerkfehler: Weiterleitung zu einem anderen Host abgelehnt (https://b.example/)",
    "Network error: redirect to another host refused (https://b.example/)",
  ],
  ["Netzwerkfehler: Modrinth-Suche: Antwort größer als 32 MiB", "Network error: Modrinth search: reply larger than 32 MiB"],
  [
    "Netzwerkfehler: Modrinth-Projekt: Antwort nicht lesbar: Ungültiges JSON: Zeile 1, Spalte 2",
    "Network error: Modrinth project: reply unreadable: Invalid JSON: Zeile 1, Spalte 2",
  ],
  ["Modrinth-Projekt nicht gefunden.", "Modrinth project not found."],
  ["CurseForge-Datei nicht gefunden.", "CurseForge file not found."],
  ["Hangar-Versionen nicht gefunden.", "Hangar versions not found."],
  [
    "Download fehlgeschlagen: CurseForge-Suche: zu viele Anfragen – bitte kurz warten und erneut versuchen.",
    "CurseForge search failed: too many requests – please wait a moment and try again.",
  ],
  [
    "CurseForge-Kategorien: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?",
    "CurseForge categories: access denied (HTTP 403). Is the API key valid?",
  ],
  ["Modrinth-Updateprüfung nicht gefunden.", "Modrinth update check not found."],
  ["Modrinth-Dateierkennung nicht gefunden.", "Modrinth file identification not found."],
  ["Ungültiges JSON: Zeile 3, Spalte 7", "Invalid JSON: Zeile 3, Spalte 7"],
  [
    "Download fehlgeschlagen: https://a.example/x.jar: Größe stimmt nicht (erwartet 10 Bytes, erhalten 12)",
    "Download failed: https://a.example/x.jar: size mismatch (expected 10 bytes, got 12)",
  ],
  ["Unerwarteter Fehler. Details stehen im Protokoll.", "Unexpected error. Details are in the log."],
];

const skins: Array<[string, string]> = [
  ["Skin ändern: Mojang hat die Anfrage abgelehnt. Invalid skin", "Change skin: Mojang refused the request. Invalid skin"],
  ["Umhang ändern: nicht erlaubt. Not owned", "Change cape: not allowed. Not owned"],
  ["Keine Skin-Daten gefunden.", "No skin data found."],
  ["Skin-Daten unlesbar: Ungültiges JSON: Zeile 1, Spalte 1", "Skin data unreadable: Invalid JSON: Zeile 1, Spalte 1"],
  [
    "Netzwerkfehler: Unerwartete Spieler-ID in der Antwort des Namensdienstes",
    "Network error: Unexpected player ID in the name service's reply",
  ],
  [
    "Netzwerkfehler: Bildadresse außerhalb des Textur-Servers abgelehnt (https://a.example/skin.png)",
    "Network error: Image address outside the texture server refused (https://a.example/skin.png)",
  ],
  [
    "Netzwerkfehler: Bild zu groß (über 1 MiB): https://textures.minecraft.net/texture/ab",
    "Network error: Image too large (over 1 MiB): https://textures.minecraft.net/texture/ab",
  ],
];

const java: Array<[string, string]> = [
  [
    "Für Java 8 gibt es bei Adoptium keinen Download für dieses System. Lege in den Instanz-Einstellungen einen eigenen Java-Pfad fest.",
    "Adoptium has no download of Java 8 for this system. Set a Java path of your own in the instance settings.",
  ],
  [
    "Download fehlgeschlagen: Java 21: Archiv zu groß (600000000 Bytes, erlaubt sind höchstens 536870912)",
    "Download failed: Java 21: archive too large (600000000 bytes, at most 536870912 allowed)",
  ],
  ["Download fehlgeschlagen: Java 21: Prüfsumme stimmt nicht", "Download failed: Java 21: checksum mismatch"],
  ["Java 21 wurde entpackt, aber java nicht gefunden.", "Java 21 was extracted, but java was not found."],
  ["Entpacken abgebrochen: out of memory", "Extraction aborted: out of memory"],
  ["Archiv-Fehler: Das Java-Archiv ist entpackt größer als 1024 MB", "Archive error: The Java archive is larger than 1024 MB unpacked"],
  ["Dateifehler: jdk/bin ist ein Link oder kein Ordner", "File error: jdk/bin is a link or not a folder"],
  ["Archiv-Fehler: jdk/lib/a: verschlüsselte Einträge werden nicht unterstützt", "Archive error: jdk/lib/a: encrypted entries are not supported"],
  ["Java konnte nicht gestartet werden: Permission denied", "Could not start Java: Permission denied"],
  ["servers.dat ist beschädigt: unknown tag type 13 at byte 0", "servers.dat is damaged: unknown tag type 13 at byte 0"],
];

const content: Array<[string, string]> = [
  ["Ungültiger Pfad: ../evil", "Invalid path: ../evil"],
  ["Ungültiger Dateiname: a/b.jar", "Invalid file name: a/b.jar"],
  ["Ungültige Download-Adresse: ftp://a", "Invalid download address: ftp://a"],
  ["Modpack können nicht in eine Instanz installiert werden.", "Modpacks can't be installed into an instance."],
  ["Plugin können nicht in eine Instanz installiert werden.", "Plugins can't be installed into an instance."],
  ["Für diesen Typ bitte den Content-Browser benutzen.", "Please use the content browser for this type."],
  ['"Sodium" 0.5.3 hat keine Datei.', '"Sodium" 0.5.3 has no file.'],
  ["Fabric 0.15.11 für Minecraft 1.20.1 wurde nicht gefunden.", "Fabric 0.15.11 for Minecraft 1.20.1 was not found."],
  ["Fabric 0.15.11 für Minecraft 1.20.1 nicht gefunden (HTTP 404).", "Fabric 0.15.11 for Minecraft 1.20.1 not found (HTTP 404)."],
  ["Die Prüfsummen der Inhalte konnten nicht berechnet werden: bad_alloc", "Could not compute the content checksums: bad_alloc"],
  [
    "Konfigurationsdateien unlesbar: zu lang (9000000 Zeichen, höchstens 8388608).",
    "Configuration files unreadable: too long (9000000 characters, at most 8388608).",
  ],
  [
    'Download fehlgeschlagen: "/home/a/Downloads/jei.jar" ist nicht die erwartete Datei (Prüfsumme stimmt nicht).',
    'Download failed: "/home/a/Downloads/jei.jar" is not the expected file (checksum mismatch).',
  ],
  ["Download-Liste nicht gefunden.", "Download list not found."],
  [
    "Die Konfigurationsdateien sind zu groß (12 MB, max. 8 MB). Teile das Modpack ohne Konfiguration.",
    "The configuration files are too large (12 MB, at most 8 MB). Share the modpack without configuration.",
  ],
  ["Archiv-Fehler: Eintrag ohne Größenangabe: overrides/a.txt", "Archive error: Entry without a size: overrides/a.txt"],
  ["Das Archiv ist entpackt zu groß (5000 MB, höchstens 4096 MB).", "The archive is too large unpacked (5000 MB, at most 4096 MB)."],
  [
    "Nicht genug Speicherplatz für den Import: 736 MB für die Dateien und 74 MB Reserve benötigt, 120 MB frei.",
    "Not enough disk space for the import: 736 MB needed for the files and 74 MB kept in reserve, 120 MB free.",
  ],
  ["Datei 4711 (Projekt 238222) gibt es auf CurseForge nicht mehr.", "File 4711 (project 238222) no longer exists on CurseForge."],
  ["mods/a.jar: keine sichere Download-Adresse.", "mods/a.jar: no safe download address."],
  ["mods/a.jar: keine Prüfsumme, übersprungen.", "mods/a.jar: no checksum, skipped."],
  ["Download fehlgeschlagen: Keine sichere Download-Adresse: http://a.example/p.zip", "Download failed: No safe download address: http://a.example/p.zip"],
  [
    'Der Autor erlaubt keinen Download über andere Launcher. Lade das Modpack hier herunter und importiere die Datei über "Modpack-Datei importieren":\nhttps://www.curseforge.com/minecraft/modpacks/x/files/1',
    'The author doesn\'t allow downloads through other launchers. Download the modpack here and import the file with "Import modpack file":\nhttps://www.curseforge.com/minecraft/modpacks/x/files/1',
  ],
];

const install: Array<[string, string]> = [
  ["Minecraft-Version 1.99 nicht gefunden.", "Minecraft version 1.99 not found."],
  ["Keine Loader-Version gewählt.", "No loader version chosen."],
  ["Ungültige Asset-Index-ID: ../x", "Invalid asset index ID: ../x"],
  ["Dateifehler: /a/indexes/17.json: kein gültiges UTF-8", "File error: /a/indexes/17.json: not valid UTF-8"],
  ["Ungültiger Asset-Hash: zz", "Invalid asset hash: zz"],
  ["Ungültige Versions-ID: ../x", "Invalid version ID: ../x"],
  ["Version 1.20.1 ist nicht installiert (ungültige Versions-ID).", "Version 1.20.1 is not installed (invalid version ID)."],
  [
    "Version 1.20.1 ist nicht installiert (/home/a/versions/1.20.1/1.20.1.json).",
    "Version 1.20.1 is not installed (/home/a/versions/1.20.1/1.20.1.json).",
  ],
  ["Zirkuläre Vererbung bei forge-47.", "Circular inheritance at forge-47."],
  ["Ungültiger Installer-Eintrag: ../a", "Invalid installer entry: ../a"],
  ["data/client.lzma fehlt im Installer.", "data/client.lzma is missing from the installer."],
  ["Ungültige Prozessor-Ausgabe: ../a", "Invalid processor output: ../a"],
  ["installer-tools.jar hat kein Manifest.", "installer-tools.jar has no manifest."],
  ["installer-tools.jar hat keine Main-Class.", "installer-tools.jar has no Main-Class."],
  [
    "Loader-Prozessor net.minecraftforge.Tool fehlgeschlagen:\nclient.jar: erwartet ab12, fehlt\nserver.jar: erwartet ab12, gefunden cd34",
    "Loader processor net.minecraftforge.Tool failed:\nclient.jar: expected ab12, missing\nserver.jar: expected ab12, found cd34",
  ],
  ["Ungültige Maven-Koordinate: a:b", "Invalid Maven coordinate: a:b"],
  ["Ungültiger Forge-Pfad: ../a", "Invalid Forge path: ../a"],
  ['install_profile.json: Abschnitt "install" fehlt.', 'install_profile.json: section "install" is missing.'],
  ["Installer enthält kein install_profile.json.", "The installer contains no install_profile.json."],
  ["Download fehlgeschlagen: https://a.example/f.jar: keine gültige Prüfsumme", "Download failed: https://a.example/f.jar: no valid checksum"],
  ["Ungültiger Bibliothekspfad: ../a.jar", "Invalid library path: ../a.jar"],
  ["Ungültige CurseForge-ID: abc", "Invalid CurseForge ID: abc"],
  ["Archiv-Fehler: Dateiname zu lang", "Archive error: File name too long"],
  ["Archiv-Fehler: Eintrag a.txt ist größer als angegeben (10 Bytes)", "Archive error: Entry a.txt is larger than declared (10 bytes)"],
  ["Archiv-Fehler: Verschlüsselter Eintrag: a.txt", "Archive error: Encrypted entry: a.txt"],
  ["Archiv-Fehler: Eintrag a.txt ist verschlüsselt", "Archive error: Entry a.txt is encrypted"],
  ["Ungültiger Log-Name.", "Invalid log name."],
  ["Keine passende Loader-Version gefunden.", "No matching loader version found."],
  ["Dieses Modpack braucht eine neuere QUARRYTIDE-Version.", "This modpack needs a newer QUARRYTIDE version."],
  ["WebKitGTK-Fehler: Kein Benutzerordner (HOME) gefunden", "WebKitGTK error: No home folder (HOME) found"],
  ["Fertig", "Done"],
];

const onlineService: Array<[string, string]> = [
  [
    "Ungültige Eingabe: Name 3–16 Zeichen (A–Z, 0–9, _), Passwort mindestens 8 Zeichen.",
    "Invalid input: Name 3–16 characters (A–Z, 0–9, _), password at least 8 characters.",
  ],
  ["Anfrage nicht gefunden.", "Request not found."],
  ["Freund nicht gefunden.", "Friend not found."],
  ["Einladung nicht gefunden.", "Invite not found."],
  ["Modpack nicht gefunden.", "Modpack not found."],
  ["Keine Dateien.", "No files."],
  ["Unbekannter Pfad.", "Unknown path."],
];

const hangarCategories: Array<[string, string]> = [
  ["Admin-Tools", "Admin tools"],
  ["Entwickler-Tools", "Developer tools"],
  ["Wirtschaft", "Economy"],
  ["Spiele", "Games"],
  ["Schutz", "Protection"],
  ["Rollenspiel", "Role playing"],
  ["Weltverwaltung", "World management"],
  ["Sonstiges", "Miscellaneous"],
];

// A search is no download: its failures say so. Messages that carry another message are
// translated at every level, as are the lines the launcher adds to a game's output.
const searchAndNested: Array<[string, string]> = [
  [
    "Download fehlgeschlagen: Modrinth: Netzwerkfehler: Could not resolve host: api.modrinth.com (https://api.modrinth.com/v2/search)\nCurseForge: Netzwerkfehler: Could not resolve host: api.curseforge.com (https://api.curseforge.com/v1/mods/search)",
    "Search failed: Modrinth: Network error: Could not resolve host: api.modrinth.com (https://api.modrinth.com/v2/search)\nCurseForge: Network error: Could not resolve host: api.curseforge.com (https://api.curseforge.com/v1/mods/search)",
  ],
  [
    "Download fehlgeschlagen: Modrinth: Download fehlgeschlagen: Modrinth-Suche: HTTP 500\nCurseForge hat keine passende Kategorie – nur Modrinth-Ergebnisse.",
    "Search failed: Modrinth: Modrinth search failed: HTTP 500\nCurseForge has no matching category – Modrinth results only.",
  ],
  ["Download fehlgeschlagen: Hangar-Suche: HTTP 502", "Hangar search failed: HTTP 502"],
  [
    'Abhängigkeit übersprungen: Keine passende Version von "Fabric API" für diese Auswahl.',
    'Dependency skipped: No compatible version of "Fabric API" for this selection.',
  ],
  [
    "Netzwerkfehler: Antwort zu groß: mehr als 16 MiB (https://api.modrinth.com/v2/search)",
    "Network error: Reply too large: more than 16 MiB (https://api.modrinth.com/v2/search)",
  ],
  ["Dateifehler: /home/a/Downloads/pack.mrpack ist keine reguläre Datei.", "File error: /home/a/Downloads/pack.mrpack is not a regular file."],
  ["Archiv-Fehler: overrides/world.zip ist zu groß (über 64 MiB).", "Archive error: overrides/world.zip is too large (over 64 MiB)."],
  [
    "Das Archiv ist entpackt zu groß im Verhältnis zu seiner Größe (9000 MB aus 2 MB, höchstens das 100-Fache).",
    "The archive is too large unpacked for its size (9000 MB out of 2 MB, at most 100 times as much).",
  ],
  ['Keine passende Version von "Sodium" für diese Auswahl.', 'No compatible version of "Sodium" for this selection.'],
  ["[QUARRYTIDE] Spiel beendet (Code 0)", "[QUARRYTIDE] Game ended (code 0)"],
  ["[QUARRYTIDE] Spiel beendet (Code -1)", "[QUARRYTIDE] Game ended (code -1)"],
  ["[QUARRYTIDE] Spiel beendet (Code ?)", "[QUARRYTIDE] Game ended (code ?)"],
  [
    '[QUARRYTIDE] Starte "Mein (Test) Spiel: Netzwerkfehler" (1.20.1) als Steve',
    '[QUARRYTIDE] Starting "Mein (Test) Spiel: Netzwerkfehler" (1.20.1) as Steve',
  ],
  ["[QUARRYTIDE] Befehl: /usr/bin/java -Xmx2G -jar client.jar", "[QUARRYTIDE] Command: /usr/bin/java -Xmx2G -jar client.jar"],
  ["[QUARRYTIDE] Java: /usr/lib/jvm/java-17/bin/java", "[QUARRYTIDE] Java: /usr/lib/jvm/java-17/bin/java"],
];

describe("the back end's messages in English", () => {
  it.each([
    ["sign-in and accounts", signIn],
    ["network and platforms", network],
    ["skins", skins],
    ["Java and the game start", java],
    ["content and packs", content],
    ["game and loader installation", install],
    ["Hangar's categories", hangarCategories],
    ["the online service", onlineService],
    ["searches, nested messages and the console's own lines", searchAndNested],
  ])("%s", async (_group, cases) => {
    const tr = await english();
    const wrong = cases.filter(([german, english]) => tr(german) !== english).map(([german]) => [german, tr(german)]);
    expect(wrong).toEqual([]);
  });
});
