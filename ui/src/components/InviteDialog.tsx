// Inviting friends into the player's open world (through the world-tunnel mod) or onto
// a server, optionally with the instance attached as a shared modpack.
import { useEffect, useRef, useState } from "react";
import { Earth, LoaderCircle, Server } from "lucide-react";
import { t } from "../i18n";
import { errorText } from "../lib/format";
import {
  canOpenWorld,
  canSendInvite,
  friendsOnlineFirst,
  installTunnelMod,
  inviteAddress,
  sendInvite,
  type InviteKind,
} from "../lib/invites";
import { showError, showInfo, useLiveState } from "../lib/live";
import { loaderLabel } from "../lib/loaders";
import { useServiceSession } from "../lib/service";
import type { Instance } from "../lib/types";
import { AccountRequiredPrompt } from "./AccountRequiredPrompt";
import { KindTile } from "./KindTile";
import { DialogButton, dialogInputStyle, FieldLabel, Modal } from "./primitives";

const exampleServer = "play.example.org:25565";

export function InviteDialog({ instance, onClose, onSignIn }: { instance: Instance; onClose: () => void; onSignIn: () => void }) {
  const session = useServiceSession();
  const live = useLiveState(instance.id);
  const worldPossible = canOpenWorld(instance);
  const [kind, setKind] = useState<InviteKind>(worldPossible ? "world" : "server");
  const [serverAddress, setServerAddress] = useState("");
  const [message, setMessage] = useState("");
  const [attachPack, setAttachPack] = useState(instance.loader !== "vanilla");
  // Friend ids in the order they were ticked.
  const [selected, setSelected] = useState<string[]>([]);
  const [sending, setSending] = useState(false);
  const [installing, setInstalling] = useState(false);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const hosting = Object.hasOwn(session.hosting, instance.id) ? session.hosting[instance.id] : null;
  const address = inviteAddress(kind, hosting, serverAddress);
  const friends = friendsOnlineFirst(session.friends);
  // A friend removed while the dialog is open is no longer invited.
  const ticked = selected.filter((id) => session.friends.some((friend) => friend.id === id));

  function toggle(id: string, on: boolean) {
    setSelected((list) => (on ? [...list.filter((entry) => entry !== id), id] : list.filter((entry) => entry !== id)));
  }

  async function send() {
    if (address === "") return;
    setSending(true);
    try {
      await sendInvite(instance, { kind, address, to: ticked, message, attachPack });
      showInfo(t("Einladung an {n} Freund(e) gesendet.", { n: ticked.length }));
      if (open.current) onClose();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (open.current) setSending(false);
    }
  }

  async function installMod() {
    setInstalling(true);
    try {
      await installTunnelMod(instance.id);
      showInfo(t("e4mc ist installiert. Starte das Spiel und öffne deine Welt im LAN."));
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      if (open.current) setInstalling(false);
    }
  }

  let body;
  if (session.status !== "signedIn") {
    body = <AccountRequiredPrompt onClose={onClose} onSignIn={onSignIn} />;
  } else {
    body = (
      <div className="mt-5 flex flex-col gap-4">
        <div className="flex gap-3">
          <KindTile
            active={kind === "world"}
            disabled={!worldPossible}
            onClick={() => setKind("world")}
            icon={<Earth size={18} />}
            title={t("Meine Welt")}
            sub={t("Einzelspieler-Welt öffnen (e4mc)")}
          />
          <KindTile
            active={kind === "server"}
            onClick={() => setKind("server")}
            icon={<Server size={18} />}
            title={t("Server")}
            sub={t("Adresse eines Servers")}
          />
        </div>
        {!worldPossible && kind === "server" ? (
          <p className="text-xs text-muted">{t("Welten öffnen geht ab Minecraft 1.17 mit Fabric, Quilt, Forge oder NeoForge.")}</p>
        ) : null}
        {kind === "world" ? (
          <div data-testid="world-box" className="rounded-xl border border-line bg-base p-4 text-sm">
            {hosting ? (
              <p>
                {t("Deine Welt ist offen:")} <span className="font-mono text-accent-soft select-text">{hosting}</span>
              </p>
            ) : (
              <>
                <ol className="list-decimal space-y-1 pl-5 text-zinc-300">
                  <li>{t("e4mc in dieser Instanz installieren (einmalig)")}</li>
                  <li>{t("Spiel starten und deine Welt öffnen")}</li>
                  <li>{t("Esc → „Im LAN öffnen“ → „LAN-Welt starten“")}</li>
                </ol>
                <div className="mt-3 flex items-center gap-3">
                  <DialogButton
                    look="secondary"
                    disabled={installing || live.state !== "stopped"}
                    onClick={() => void installMod()}
                    className="inline-flex items-center gap-2 px-3 disabled:opacity-40"
                  >
                    {installing ? <LoaderCircle size={15} className="animate-spin" /> : null}
                    {t("e4mc installieren")}
                  </DialogButton>
                  <span className="text-xs text-muted">
                    {live.state === "running" ? t("Warte auf den e4mc-Link …") : t("Der Link erscheint hier automatisch.")}
                  </span>
                </div>
              </>
            )}
          </div>
        ) : (
          <FieldLabel label={t("Server-Adresse")}>
            <input
              value={serverAddress}
              placeholder={exampleServer}
              onChange={(event) => setServerAddress(event.target.value)}
              className={dialogInputStyle}
            />
          </FieldLabel>
        )}
        <div>
          <p className="mb-1.5 text-sm text-zinc-300">{t("Freunde")}</p>
          <div data-testid="invite-friends" className="max-h-48 overflow-y-auto rounded-xl border border-line bg-base p-1">
            {friends.length === 0 ? (
              <p className="p-2 text-sm text-muted">{t("Noch keine Freunde. Füge jemanden über den Namen hinzu.")}</p>
            ) : (
              friends.map((friend) => (
                <label key={friend.id} className="flex cursor-pointer items-center gap-2.5 rounded-lg px-2 py-1.5 text-sm hover:bg-panel-2">
                  <input
                    type="checkbox"
                    checked={selected.includes(friend.id)}
                    onChange={(event) => toggle(friend.id, event.target.checked)}
                  />
                  <span className={`size-2 shrink-0 rounded-full ${friend.online ? "bg-emerald-400" : "bg-zinc-600"}`} />
                  <span className="truncate">{friend.username}</span>
                </label>
              ))
            )}
          </div>
        </div>
        <input
          value={message}
          maxLength={200}
          placeholder={t("Nachricht (optional)")}
          aria-label={t("Nachricht (optional)")}
          onChange={(event) => setMessage(event.target.value)}
          className={dialogInputStyle}
        />
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={attachPack} onChange={(event) => setAttachPack(event.target.checked)} />
          {t("Modpack mitschicken ({mc} {loader}) – Freunde bekommen automatisch dieselben Mods", {
            mc: instance.mcVersion,
            loader: loaderLabel(instance.loader),
          })}
        </label>
        <div className="flex justify-end gap-2">
          <DialogButton look="secondary" onClick={onClose} className="px-4">
            {t("Abbrechen")}
          </DialogButton>
          <DialogButton
            look="primary"
            disabled={!canSendInvite({ sending, address, selected: ticked.length })}
            onClick={() => void send()}
            className="inline-flex items-center gap-2 px-5"
          >
            {sending ? <LoaderCircle size={16} className="animate-spin" /> : null}
            {t("Einladen")}
          </DialogButton>
        </div>
      </div>
    );
  }

  return (
    <Modal title={t("Freunde einladen")} subtitle={instance.name} onClose={onClose} className="w-[520px] p-6">
      {body}
    </Modal>
  );
}
