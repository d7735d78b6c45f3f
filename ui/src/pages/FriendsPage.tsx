// The home of the online service in the launcher: sign in or register, add and answer
// friends, see who plays what, link the Minecraft account; invites and shared modpacks
// in the right column.
import { useState, type ReactNode } from "react";
import { Check, LoaderCircle, LogOut, Trash2, UserPlus, X } from "lucide-react";
import { t } from "../i18n";
import { errorText } from "../lib/format";
import {
  canSubmitLogin,
  friendPaths,
  friendsTitle,
  initialOf,
  loginFormProblem,
  presenceText,
  showLinkHint,
  type LoginMode,
} from "../lib/friends";
import { showError, showInfo } from "../lib/live";
import { ask } from "../lib/questions";
import {
  linkMinecraftAccount,
  loadFriends,
  serviceLogin,
  serviceLogout,
  serviceRegister,
  serviceRequest,
  useServiceSession,
  type Friend,
  type ServiceSession,
} from "../lib/service";
import type { Account } from "../lib/types";
import { FriendsSection, RowButton } from "../components/FriendsSection";
import { InviteList } from "../components/InviteCard";
import { SharedPacksSection } from "../components/SharedPacksSection";
import { dialogInputStyle, FieldLabel } from "../components/primitives";

export function FriendsPage({
  activeAccount,
  onOpenInstance,
}: {
  activeAccount: Account | null;
  onOpenInstance: (id: string) => void;
}) {
  const session = useServiceSession();
  if (session.status === "disabled")
    return (
      <FriendsPageFrame>
        <div className="rounded-2xl border border-dashed border-line p-10 text-center text-sm leading-relaxed text-muted">
          {t(
            "Es ist kein QUARRYTIDE-Server eingerichtet. Trage die Server-Adresse als \"apiUrl\" in die config.json ein und starte QUARRYTIDE neu.",
          )}
        </div>
      </FriendsPageFrame>
    );
  if (session.status === "loading")
    return (
      <FriendsPageFrame>
        <p className="flex items-center gap-2 text-sm text-muted">
          <LoaderCircle size={16} className="animate-spin" />
          {t("Verbinde …")}
        </p>
      </FriendsPageFrame>
    );
  if (session.status === "signedOut" || session.me === null)
    return (
      <FriendsPageFrame>
        <ServiceLoginForm />
      </FriendsPageFrame>
    );
  return <FriendsView session={session} me={session.me} activeAccount={activeAccount} onOpenInstance={onOpenInstance} />;
}

function FriendsPageFrame({ actions, children }: { actions?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-6">
      <header className="flex items-end justify-between gap-6">
        <div className="min-w-0">
          <h1 className="text-2xl font-bold tracking-tight">{t("Freunde")}</h1>
          <p className="mt-1 text-sm text-muted">
            {t("Freunde hinzufügen, Modpacks teilen und zusammen spielen – ganz ohne Minecraft-Konto.")}
          </p>
        </div>
        {actions ? <div className="flex shrink-0 items-center gap-3">{actions}</div> : null}
      </header>
      {children}
    </div>
  );
}

function ServiceLoginForm() {
  const [mode, setMode] = useState<LoginMode>("login");
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const form = { mode, name, password, repeat, busy };

  async function submit() {
    setError(null);
    const problem = loginFormProblem(form);
    if (problem !== null) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      await (mode === "login" ? serviceLogin : serviceRegister)(name.trim(), password);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  }

  const segment = (id: LoginMode, label: string) => (
    <button
      type="button"
      aria-pressed={mode === id}
      onClick={() => setMode(id)}
      className={`flex-1 rounded-lg py-2 text-sm font-medium transition-colors ${
        mode === id ? "bg-panel-2 text-white" : "text-muted hover:text-white"
      }`}
    >
      {label}
    </button>
  );

  return (
    <form
      data-testid="service-login"
      className="mx-auto flex w-[400px] max-w-full flex-col gap-4 rounded-2xl border border-line bg-panel p-6"
      onSubmit={(event) => {
        event.preventDefault();
        if (canSubmitLogin(form)) void submit();
      }}
    >
      <div className="flex gap-1 rounded-xl border border-line p-1">
        {segment("login", t("Anmelden"))}
        {segment("register", t("Registrieren"))}
      </div>
      <p className="text-sm text-muted">{t("Ein QUARRYTIDE-Konto ist kostenlos und unabhängig von Microsoft/Minecraft.")}</p>
      <FieldLabel label={t("Name")}>
        <input
          autoFocus
          value={name}
          maxLength={16}
          autoComplete="username"
          onChange={(event) => setName(event.target.value)}
          className={dialogInputStyle}
        />
        {mode === "register" ? <span className="mt-1 block text-xs text-muted">{t("3–16 Zeichen: Buchstaben, Zahlen, _")}</span> : null}
      </FieldLabel>
      <FieldLabel label={t("Passwort")}>
        <input
          type="password"
          value={password}
          autoComplete={mode === "login" ? "current-password" : "new-password"}
          onChange={(event) => setPassword(event.target.value)}
          className={dialogInputStyle}
        />
      </FieldLabel>
      {mode === "register" ? (
        <FieldLabel label={t("Passwort wiederholen")}>
          <input
            type="password"
            value={repeat}
            autoComplete="new-password"
            onChange={(event) => setRepeat(event.target.value)}
            className={dialogInputStyle}
          />
        </FieldLabel>
      ) : null}
      {error !== null ? (
        <p data-testid="login-error" className="text-sm text-red-400 select-text">
          {error}
        </p>
      ) : null}
      <button
        type="submit"
        disabled={!canSubmitLogin(form)}
        className="inline-flex items-center justify-center gap-2 rounded-xl bg-accent py-2.5 text-sm font-semibold text-white transition-colors enabled:hover:bg-accent-soft disabled:cursor-not-allowed disabled:opacity-40"
      >
        {busy ? <LoaderCircle size={16} className="animate-spin" /> : null}
        {mode === "login" ? t("Anmelden") : t("Konto erstellen")}
      </button>
    </form>
  );
}

type BusyKey = "add" | "link" | string | null;

function FriendsView({
  session,
  me,
  activeAccount,
  onOpenInstance,
}: {
  session: ServiceSession;
  me: NonNullable<ServiceSession["me"]>;
  activeAccount: Account | null;
  onOpenInstance: (id: string) => void;
}) {
  const [friendName, setFriendName] = useState("");
  const [busy, setBusy] = useState<BusyKey>(null);

  async function run(key: string, action: () => Promise<unknown>) {
    setBusy(key);
    try {
      await action();
    } catch (failure) {
      showError(errorText(failure));
    } finally {
      setBusy(null);
    }
  }

  const addFriend = () => {
    const username = friendName.trim();
    if (username === "") return;
    void run("add", async () => {
      const reply = await serviceRequest<{ status?: string } | null>("POST", "/api/friends/requests", { username });
      showInfo(reply?.status === "friends" ? t("Ihr seid jetzt Freunde!") : t("Anfrage an {name} gesendet.", { name: username }));
      setFriendName("");
      await loadFriends();
    });
  };

  const link = () => {
    if (!activeAccount) return;
    void run("link", async () => {
      await linkMinecraftAccount(activeAccount.uuid, activeAccount.username);
      showInfo(t("Minecraft-Konto {name} verknüpft.", { name: activeAccount.username }));
    });
  };

  // The path is made inside the action, so an id the service should never send fails there.
  const requestAction = (id: string, method: "POST" | "DELETE", path: (id: string) => string) =>
    void run(id, async () => {
      await serviceRequest(method, path(id));
      await loadFriends();
    });

  const removeFriend = async (friend: Friend) => {
    const question = t("{name} als Freund entfernen?", { name: friend.username });
    if (!(await ask({ title: t("Freund entfernen"), text: question, confirmLabel: t("Entfernen") }))) return;
    requestAction(friend.id, "DELETE", friendPaths.friend);
  };

  const actions = (
    <>
      <div className="text-right">
        <p data-testid="service-user" className="text-sm font-bold">
          {me.username}
        </p>
        <p className="text-xs text-muted">{t("QUARRYTIDE-Konto")}</p>
      </div>
      <button
        type="button"
        title={t("Abmelden")}
        aria-label={t("Abmelden")}
        onClick={() => void serviceLogout()}
        className="rounded-lg p-2 text-muted transition-colors hover:bg-panel-2 hover:text-white"
      >
        <LogOut size={18} />
      </button>
    </>
  );

  const hasRequests = session.incoming.length > 0 || session.outgoing.length > 0;
  return (
    <FriendsPageFrame actions={actions}>
      {showLinkHint(activeAccount, me) && activeAccount ? (
        <div
          data-testid="link-hint"
          className="flex items-center gap-3 rounded-xl border border-accent/30 bg-accent/10 px-4 py-3 text-sm"
        >
          <p className="min-w-0 flex-1">
            {t("Verknüpfe dein Minecraft-Konto {name}, damit deine Freunde dich im Spiel erkennen.", {
              name: activeAccount.username,
            })}
          </p>
          <button
            type="button"
            disabled={busy === "link"}
            onClick={link}
            className="shrink-0 rounded-lg bg-accent px-3 py-1.5 text-sm font-semibold text-white transition-colors enabled:hover:bg-accent-soft disabled:opacity-50"
          >
            {t("Verknüpfen")}
          </button>
        </div>
      ) : null}
      {/* Side by side where both columns fit, else one below the other. */}
      <div className="@container">
        <div className="flex flex-col gap-5 @3xl:flex-row @3xl:items-start">
          <div className="flex min-w-0 flex-col gap-5 @3xl:min-w-[280px] @3xl:flex-[1]">
            <form
              className="flex gap-2"
              onSubmit={(event) => {
                event.preventDefault();
                addFriend();
              }}
            >
              <input
                value={friendName}
                maxLength={16}
                placeholder={t("Name eines Freundes")}
                aria-label={t("Name eines Freundes")}
                onChange={(event) => setFriendName(event.target.value)}
                className={`${dialogInputStyle} min-w-0 flex-1`}
              />
              <button
                type="submit"
                disabled={friendName.trim() === "" || busy === "add"}
                className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-accent px-3 text-sm font-semibold text-white transition-colors enabled:hover:bg-accent-soft disabled:opacity-40"
              >
                <UserPlus size={16} />
                {t("Hinzufügen")}
              </button>
            </form>
            {hasRequests ? (
              <FriendsSection title={t("Anfragen")} testId="friend-requests">
                {session.incoming.map((request) => (
                  <UserRow
                    key={`in-${request.id}`}
                    user={request}
                    actions={
                      <>
                        <RowButton
                          title={t("Anfrage von {name} annehmen", { name: request.username })}
                          disabled={busy === request.id}
                          onClick={() => requestAction(request.id, "POST", friendPaths.accept)}
                          icon={<Check size={15} />}
                        />
                        <RowButton
                          title={t("Anfrage von {name} ablehnen", { name: request.username })}
                          danger
                          disabled={busy === request.id}
                          onClick={() => requestAction(request.id, "DELETE", friendPaths.request)}
                          icon={<X size={15} />}
                        />
                      </>
                    }
                  />
                ))}
                {session.outgoing.map((request) => (
                  <UserRow
                    key={`out-${request.id}`}
                    user={request}
                    subtitle={t("Anfrage gesendet")}
                    actions={
                      <RowButton
                        title={t("Anfrage an {name} zurückziehen", { name: request.username })}
                        danger
                        disabled={busy === request.id}
                        onClick={() => requestAction(request.id, "DELETE", friendPaths.request)}
                        icon={<X size={15} />}
                      />
                    }
                  />
                ))}
              </FriendsSection>
            ) : null}
            <FriendsSection title={friendsTitle(session.friends)} testId="friends-list">
              {session.friends.length === 0 ? (
                <p className="py-2 text-sm text-muted">{t("Noch keine Freunde. Füge jemanden über den Namen hinzu.")}</p>
              ) : (
                session.friends.map((friend) => (
                  <UserRow
                    key={friend.id}
                    user={friend}
                    actions={
                      <RowButton
                        title={t("{name} entfernen", { name: friend.username })}
                        danger
                        disabled={busy === friend.id}
                        onClick={() => void removeFriend(friend)}
                        icon={<Trash2 size={15} />}
                      />
                    }
                  />
                ))
              )}
            </FriendsSection>
          </div>
          <div className="flex min-w-0 flex-col gap-5 @3xl:flex-[1.3]">
            <InviteList invites={session.invites} onOpenInstance={onOpenInstance} />
            <SharedPacksSection onOpenInstance={onOpenInstance} myId={me.id} friendCount={session.friends.length} />
          </div>
        </div>
      </div>
    </FriendsPageFrame>
  );
}

function UserRow({ user, subtitle, actions }: { user: Friend; subtitle?: string; actions: ReactNode }) {
  const line = subtitle ?? presenceText(user);
  return (
    <div data-testid="user-row" className="flex items-center gap-3 rounded-xl px-2 py-2 hover:bg-panel-2/50">
      {/* The status dot sits on the tile's corner, inside this box. */}
      <div className="relative -m-0.5 shrink-0 p-0.5">
        <div className="flex size-9 items-center justify-center rounded-lg bg-gradient-to-br from-accent to-violet-800 text-sm font-bold text-white">
          {initialOf(user.username)}
        </div>
        <span
          data-testid="status-dot"
          data-online={user.online ? "true" : "false"}
          className={`absolute right-0 bottom-0 size-3 rounded-full border-2 border-panel ${
            user.online ? "bg-emerald-400" : "bg-zinc-600"
          }`}
        />
      </div>
      <div className="min-w-0 flex-1">
        <p title={user.username} className="truncate text-sm font-bold">
          {user.username}
        </p>
        <p title={line} className={`truncate text-xs ${user.activity ? "text-emerald-400" : "text-muted"}`}>
          {line}
        </p>
      </div>
      <div className="flex shrink-0 items-center gap-0.5">{actions}</div>
    </div>
  );
}
