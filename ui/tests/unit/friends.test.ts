import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../src/i18n";
import { canSubmitLogin, friendPaths, friendsTitle, initialOf, loginFormProblem, presenceText, showLinkHint } from "../../src/lib/friends";
import type { LoginForm } from "../../src/lib/friends";

const form = (fields: Partial<LoginForm>): LoginForm => ({ mode: "login", name: "steve", password: "", repeat: "", busy: false, ...fields });

// The texts are checked in German, the source language.
setLanguage("de");

describe("friend rows", () => {
  afterEach(() => vi.useRealTimers());

  it("tell what a friend plays, that they are online, or when they were seen", () => {
    vi.useFakeTimers({ now: new Date("2025-06-15T10:00:00Z") });
    const activity = { instance: "Create", mcVersion: "1.20.1", loader: "neoforge", hosting: null };
    const cases: Array<[Parameters<typeof presenceText>[0], string]> = [
      [{ online: true, activity }, "spielt Create (1.20.1 · NeoForge)"],
      [{ online: true, activity: null, lastSeenAt: "2025-06-01T00:00:00Z" }, "online"],
      [{ online: false, activity: null, lastSeenAt: "2025-06-12T09:00:00Z" }, "zuletzt vor 3 Tagen"],
      [{ online: false, activity: null }, "offline"],
      // A stale activity of someone who went offline is not shown as playing.
      [{ online: false, activity, lastSeenAt: "2025-06-15T08:00:00Z" }, "zuletzt heute"],
    ];
    for (const [user, text] of cases) expect(presenceText(user)).toBe(text);
  });

  it("count online friends over all friends in the title, 0/0 for none", () => {
    expect(friendsTitle([])).toBe("Freunde (0/0 online)");
    expect(friendsTitle([{ online: true }, { online: false }, { online: true }, { online: false }, { online: false }])).toBe(
      "Freunde (2/5 online)",
    );
  });

  it("show the first character of the name in upper case, also beyond the basic plane", () => {
    expect(initialOf("alex")).toBe("A");
    expect(initialOf("😀x")).toBe("😀");
    expect(initialOf("")).toBe("?");
  });
});

describe("sign-in form", () => {
  it("asks 8 characters to register, one to sign in, and a name that is not blank", () => {
    const cases: Array<[Partial<LoginForm>, boolean]> = [
      [{ mode: "login", password: "x" }, true],
      [{ mode: "login", password: "" }, false],
      [{ mode: "register", password: "1234567" }, false],
      [{ mode: "register", password: "12345678" }, true],
      [{ mode: "login", name: "   ", password: "secret" }, false],
      [{ mode: "login", name: "  steve ", password: "secret" }, true],
      [{ mode: "login", password: "secret", busy: true }, false],
    ];
    for (const [fields, ok] of cases) expect(canSubmitLogin(form(fields)), JSON.stringify(fields)).toBe(ok);
  });

  it("refuses differing passwords only when registering", () => {
    expect(loginFormProblem(form({ mode: "register", password: "abcdefgh", repeat: "abcdefgx" }))).toBe(
      "Die Passwörter stimmen nicht überein.",
    );
    expect(loginFormProblem(form({ mode: "register", password: "abcdefgh", repeat: "abcdefgh" }))).toBeNull();
    expect(loginFormProblem(form({ mode: "login", password: "abcdefgh", repeat: "other" }))).toBeNull();
  });
});

describe("link hint", () => {
  const account = { uuid: "uuid-1", demo: false };
  it("shows for a linkable account that differs from the linked one", () => {
    const cases: Array<[Parameters<typeof showLinkHint>[0], Parameters<typeof showLinkHint>[1], boolean]> = [
      [account, { mcUuid: undefined }, true],
      [account, { mcUuid: "uuid-2" }, true],
      [account, { mcUuid: "uuid-1" }, false],
      [{ uuid: "uuid-1", demo: true }, { mcUuid: undefined }, false],
      [null, { mcUuid: undefined }, false],
    ];
    for (const [active, me, shown] of cases) expect(showLinkHint(active, me)).toBe(shown);
  });
});

describe("paths of the friends actions", () => {
  it("keep an id from the service inside its own segment", () => {
    expect(friendPaths.accept("r-1")).toBe("/api/friends/requests/r-1/accept");
    expect(friendPaths.request("a/../../auth/logout")).toBe("/api/friends/requests/a%2F..%2F..%2Fauth%2Flogout");
    expect(friendPaths.friend("x?y#z")).toBe("/api/friends/x%3Fy%23z");
    for (const id of ["", ".", ".."]) expect(() => friendPaths.friend(id)).toThrow();
  });
});
