import { describe, expect, it } from "vitest";
import { memoryLabel } from "../../src/components/MemorySlider";
import { dropInviteToast, pushInviteToast } from "../../src/lib/inviteToasts";
import { sidebarBrowseContext } from "../../src/lib/navigation";

describe("invite toasts", () => {
  it("puts the newest first, keeps three and drops the oldest", () => {
    let list: Array<{ id: string }> = [];
    for (const id of ["a", "b", "c", "d"]) list = pushInviteToast(list, { id });
    expect(list.map((invite) => invite.id)).toEqual(["d", "c", "b"]);
  });

  it("moves a repeated invite to the top without a duplicate", () => {
    const list = pushInviteToast([{ id: "c" }, { id: "b" }, { id: "a" }], { id: "a" });
    expect(list.map((invite) => invite.id)).toEqual(["a", "c", "b"]);
    expect(dropInviteToast(list, "c").map((invite) => invite.id)).toEqual(["a", "b"]);
  });
});

describe("memory slider", () => {
  it("shows MiB as GB with one decimal and a point in every language", () => {
    expect([512, 4096, 5000, 32768].map(memoryLabel)).toEqual(["0.5 GB", "4.0 GB", "4.9 GB", "32.0 GB"]);
  });
});

describe("browse context from the sidebar", () => {
  it("unbinds the context and falls back to modpacks only when it was bound to an instance", () => {
    expect(sidebarBrowseContext({ instanceId: "i1", projectType: "mod" })).toEqual({ instanceId: null, projectType: "modpack" });
    expect(sidebarBrowseContext({ instanceId: null, projectType: "shader" })).toEqual({ instanceId: null, projectType: "shader" });
  });
});
