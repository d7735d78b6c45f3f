// Invites without DOM: whether an instance can open its world, the invite dialog's
// rules and sending, the card's line, and accepting and declining.
import { t } from "../i18n";
import { api } from "./api";
import { startInstance } from "./live";
import { loaderLabel } from "./loaders";
import { pathSegment, removeInvite, serviceRequest, type Invite } from "./service";
import { importSharedPack, shareInstance } from "./sharedPacks";
import type { Instance } from "./types";

export type InviteKind = Invite["kind"];

/** The world-tunnel mod works from Minecraft 1.17 on, with any mod loader. */
export function canOpenWorld(instance: Pick<Instance, "loader" | "mcVersion">): boolean {
  if (instance.loader === "vanilla") return false;
  const parts = instance.mcVersion.split(".");
  if (!parts.every((part) => /^\d+$/.test(part))) return false;
  const [major, minor = 0] = parts.map(Number);
  return major > 1 || (major === 1 && minor >= 17);
}

/** The dialog's friends: online ones first, otherwise in the service's order. */
export function friendsOnlineFirst<T extends { online: boolean }>(friends: readonly T[]): T[] {
  return [...friends.filter((friend) => friend.online), ...friends.filter((friend) => !friend.online)];
}

/** The address an invite carries: the open world's tunnel address, or the server typed. */
export function inviteAddress(kind: InviteKind, hostingAddress: string | null | undefined, serverAddress: string): string {
  return kind === "world" ? (hostingAddress ?? "") : serverAddress.trim();
}

export function canSendInvite({ sending, address, selected }: { sending: boolean; address: string; selected: number }) {
  return !sending && address !== "" && selected > 0;
}

/** The card's title, by kind. */
export function inviteTitle(invite: Pick<Invite, "kind" | "from">): string {
  return invite.kind === "world"
    ? t("{name} lädt dich in eine Welt ein", { name: invite.from.username })
    : t("{name} lädt dich auf einen Server ein", { name: invite.from.username });
}

/** The card's line: address, version and loader, the attached pack, the message. */
export function inviteLine(invite: Pick<Invite, "address" | "mcVersion" | "loader" | "pack" | "message">): string {
  let line = `${invite.address} · ${invite.mcVersion} ${loaderLabel(invite.loader)}`;
  if (invite.pack) line += ` · ${t("Modpack")}: ${invite.pack.name}`;
  if (invite.message) line += ` · „${invite.message}“`;
  return line;
}

/** The first instance, in list order, on the invite's version and loader. */
export function matchingInstance(instances: readonly Instance[], invite: Pick<Invite, "mcVersion" | "loader">) {
  return instances.find((instance) => instance.mcVersion === invite.mcVersion && instance.loader === invite.loader) ?? null;
}

/** Why an invite without pack cannot be joined: no fitting instance and a mod loader. */
export function missingInstanceText(invite: Pick<Invite, "mcVersion" | "loader">): string {
  return t("Du brauchst eine Instanz mit Minecraft {mc} und {loader}. Bitte den Host, das Modpack mitzuschicken.", {
    mc: invite.mcVersion,
    loader: invite.loader,
  });
}

/** Answers an invite; the answer is a courtesy to the service and never fails the caller. */
async function respond(invite: Pick<Invite, "id">, accept: boolean) {
  try {
    await serviceRequest("POST", `/api/invites/${pathSegment(invite.id)}/respond`, { accept });
  } catch {
    // The invite is handled here whatever the service makes of the answer.
  }
}

/** The instance an invite is played in: the pack's, a fitting one, or a new vanilla one. */
async function prepareInstance(invite: Invite): Promise<Instance> {
  if (invite.pack) return (await importSharedPack(invite.pack.id, false)).instance;
  const found = matchingInstance(await api.listInstances(), invite);
  if (found) return found;
  if (invite.loader !== "vanilla") throw new Error(missingInstanceText(invite));
  return api.createInstance({
    name: t("Mit {name} spielen", { name: invite.from.username }),
    mcVersion: invite.mcVersion,
    loader: "vanilla",
    loaderVersion: null,
  });
}

/**
 * Accepts an invite: prepares its instance, then answers the invite and starts the game
 * with the invite's address to join. The invite is answered and dropped from the list
 * only once its instance is ready, so a failed preparation leaves it to try again.
 */
export async function acceptInvite(invite: Invite): Promise<Instance> {
  const instance = await prepareInstance(invite);
  await respond(invite, true);
  removeInvite(invite.id);
  // Installing a fresh instance can take minutes; its page shows the progress meanwhile.
  void startInstance(instance.id, invite.address);
  return instance;
}

/** Declines an invite: gone from the list at once, then answered. */
export async function declineInvite(invite: Pick<Invite, "id">) {
  removeInvite(invite.id);
  await respond(invite, false);
}

export interface InviteChoices {
  kind: InviteKind;
  address: string;
  /** Friend ids in the order they were ticked. */
  to: string[];
  message: string;
  attachPack: boolean;
}

/** Sends an invite, with the instance shared as a friends-only pack when asked. */
export async function sendInvite(instance: Instance, choices: InviteChoices) {
  let packId: string | null = null;
  if (choices.attachPack) {
    const shared = await shareInstance(
      instance,
      { name: instance.name, description: "", visibility: "friends", includeConfigs: true },
      true,
    );
    packId = shared.pack.id;
  }
  await serviceRequest("POST", "/api/invites", {
    to: choices.to,
    kind: choices.kind,
    address: choices.address,
    packId,
    mcVersion: instance.mcVersion,
    loader: instance.loader,
    message: choices.message,
  });
}

/** Installs the world-tunnel mod into the instance from Modrinth. */
export function installTunnelMod(instanceId: string) {
  return api.installContent({
    platform: "modrinth",
    projectId: "e4mc",
    versionId: null,
    projectType: "mod",
    target: { kind: "instance", instanceId, world: null },
  });
}
