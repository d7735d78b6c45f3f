import { describe, expect, it } from "vitest";
import { setLanguage } from "../../src/i18n";
import {
  canOpenWorld,
  canSendInvite,
  friendsOnlineFirst,
  inviteAddress,
  inviteLine,
  inviteTitle,
  matchingInstance,
  missingInstanceText,
} from "../../src/lib/invites";
import type { Instance } from "../../src/lib/types";

const instance = (id: string, mcVersion: string, loader: Instance["loader"]) => ({ id, mcVersion, loader }) as Instance;

// The texts are checked in German, the source language.
setLanguage("de");

describe("opening a world", () => {
  it("needs a mod loader and Minecraft 1.17 or newer", () => {
    const cases: Array<[Instance["loader"], string, boolean]> = [
      ["fabric", "1.16.5", false],
      ["fabric", "1.17", true],
      ["quilt", "1.17.1", true],
      ["forge", "1.20.1", true],
      ["neoforge", "26.1", true],
      ["fabric", "2.0", true],
      ["vanilla", "1.21.1", false],
      ["fabric", "1.9", false],
      ["fabric", "24w14a", false],
      ["fabric", "1.21-pre1", false],
      ["fabric", "", false],
    ];
    for (const [loader, version, ok] of cases) expect(canOpenWorld({ loader, mcVersion: version }), `${loader} ${version}`).toBe(ok);
  });
});

describe("invite dialog", () => {
  it("lists online friends first and keeps the service's order otherwise", () => {
    const friends = [
      { id: "a", online: false },
      { id: "b", online: true },
      { id: "c", online: false },
      { id: "d", online: true },
    ];
    expect(friendsOnlineFirst(friends).map((f) => f.id)).toEqual(["b", "d", "a", "c"]);
  });

  it("sends the open world's address or the trimmed server address, and needs one plus a friend", () => {
    expect(inviteAddress("world", "abc.e4mc.link", " ignored ")).toBe("abc.e4mc.link");
    expect(inviteAddress("world", undefined, "play.example.org")).toBe("");
    expect(inviteAddress("server", "abc.e4mc.link", "  play.example.org:25565 ")).toBe("play.example.org:25565");
    expect(canSendInvite({ sending: false, address: "", selected: 3 })).toBe(false);
    expect(canSendInvite({ sending: false, address: "x.e4mc.link", selected: 0 })).toBe(false);
    expect(canSendInvite({ sending: true, address: "x.e4mc.link", selected: 1 })).toBe(false);
    expect(canSendInvite({ sending: false, address: "x.e4mc.link", selected: 1 })).toBe(true);
  });
});

describe("invite card", () => {
  const base = {
    id: "inv-1",
    from: { username: "Alex" },
    kind: "world" as const,
    address: "frosty-owl.e4mc.link",
    mcVersion: "1.21.1",
    loader: "fabric",
    pack: null,
    message: "",
  };

  it("names the sender by kind and lists address, version, pack and message", () => {
    expect(inviteTitle(base)).toBe("Alex lädt dich in eine Welt ein");
    expect(inviteTitle({ ...base, kind: "server" })).toBe("Alex lädt dich auf einen Server ein");
    expect(inviteLine(base)).toBe("frosty-owl.e4mc.link · 1.21.1 Fabric");
    expect(inviteLine({ ...base, pack: { id: "p1", name: "Cozy" }, message: "komm rein" })).toBe(
      "frosty-owl.e4mc.link · 1.21.1 Fabric · Modpack: Cozy · „komm rein“",
    );
  });
});

describe("accepting without a pack", () => {
  it("takes the first instance in list order on the same version and loader", () => {
    const list = [instance("a", "1.21.1", "fabric"), instance("b", "1.21", "vanilla"), instance("c", "1.21", "vanilla")];
    expect(matchingInstance(list, { mcVersion: "1.21", loader: "vanilla" })?.id).toBe("b");
    expect(matchingInstance(list, { mcVersion: "1.21", loader: "fabric" })).toBeNull();
    expect(missingInstanceText({ mcVersion: "1.21", loader: "fabric" })).toBe(
      "Du brauchst eine Instanz mit Minecraft 1.21 und fabric. Bitte den Host, das Modpack mitzuschicken.",
    );
  });
});
