// The signed-in Microsoft accounts: add, make active, renew the sign-in, remove.
import { useState } from "react";
import { CircleCheck, LoaderCircle, Plus, RefreshCw, Trash2 } from "lucide-react";
import { t } from "../i18n";
import { api } from "../lib/api";
import { errorText } from "../lib/format";
import { ask } from "../lib/questions";
import type { Account } from "../lib/types";
import { PlayerHead } from "../components/PlayerHead";
import { IconButton } from "../components/primitives";

/** Whether the stored Minecraft token has run out, at the given time in milliseconds. */
function tokenExpired(account: Pick<Account, "mcTokenExpiresAt">, nowMs: number): boolean {
  return account.mcTokenExpiresAt * 1000 < nowMs;
}

export function AccountsPage({
  accounts,
  onLogin,
  onChanged,
  onError,
}: {
  accounts: Account[];
  onLogin: () => void;
  onChanged: () => Promise<void>;
  onError: (text: string | null) => void;
}) {
  const [busyAccount, setBusyAccount] = useState<string | null>(null);

  async function runAccountAction(uuid: string, action: () => Promise<unknown>) {
    setBusyAccount(uuid);
    try {
      await action();
      await onChanged();
    } catch (failure) {
      onError(errorText(failure));
    } finally {
      setBusyAccount(null);
    }
  }

  async function remove(account: Account) {
    const question = t("{name} wirklich entfernen?", { name: account.username });
    if (!(await ask({ title: t("Konto entfernen"), text: question, confirmLabel: t("Entfernen") }))) return;
    void runAccountAction(account.uuid, () => api.removeAccount(account.uuid));
  }

  const now = Date.now();

  return (
    <div className="flex max-w-4xl flex-col gap-6">
      <header className="flex items-end justify-between gap-6">
        <div className="min-w-0">
          <h1 className="text-2xl font-bold tracking-tight">{t("Konten")}</h1>
          <p className="mt-1 text-sm text-muted">{t("Verwalte deine Microsoft-Konten und wechsle zwischen ihnen.")}</p>
        </div>
        <button
          type="button"
          onClick={onLogin}
          className="inline-flex shrink-0 items-center gap-2 rounded-xl bg-accent px-4 py-2.5 text-sm font-semibold text-white shadow-lg shadow-accent/20 transition-colors hover:bg-accent-soft"
        >
          <Plus size={18} />
          {t("Konto hinzufügen")}
        </button>
      </header>

      {accounts.length === 0 ? (
        <div className="rounded-2xl border border-dashed border-line py-16 text-center text-sm text-muted">
          {t("Noch kein Konto hinzugefügt.")}
        </div>
      ) : (
        <ul className="flex flex-col gap-2">
          {accounts.map((account) => {
            const expired = tokenExpired(account, now);
            return (
              <li
                key={account.uuid}
                data-testid="account-row"
                data-active={account.active ? "true" : "false"}
                className={`flex items-center gap-4 rounded-xl border p-4 transition-colors ${
                  account.active ? "border-accent/50 bg-accent/10" : "border-line bg-panel"
                }`}
              >
                <PlayerHead uuid={account.uuid} name={account.username} size={48} className="h-11 w-11 shrink-0 rounded-lg text-xl" />
                <div className="min-w-0 flex-1">
                  <p className="flex items-center gap-2">
                    <span title={account.username} className="truncate font-semibold">
                      {account.username}
                    </span>
                    {account.active ? (
                      <span className="shrink-0 rounded-md bg-accent/25 px-1.5 py-0.5 text-[11px] font-semibold text-accent-soft">
                        {t("Aktiv")}
                      </span>
                    ) : null}
                  </p>
                  <p title={account.uuid} className="mt-0.5 truncate font-mono text-xs text-muted select-text">
                    {account.uuid}
                  </p>
                  {expired ? (
                    <p className="mt-1 text-xs text-amber-300">{t("Token abgelaufen – wird beim nächsten Start erneuert")}</p>
                  ) : null}
                  {account.demo ? (
                    <p className="mt-1 text-xs text-sky-300">
                      {t(
                        "Demo-Modus: Dieses Konto besitzt Minecraft nicht und spielt die offizielle Demo (begrenzte Spielzeit, kein Multiplayer).",
                      )}
                    </p>
                  ) : null}
                </div>
                {busyAccount === account.uuid ? (
                  <LoaderCircle data-testid="account-busy" size={18} className="mx-2 shrink-0 animate-spin text-muted" />
                ) : (
                  <div className="flex shrink-0 items-center gap-1">
                    {!account.active ? (
                      <IconButton
                        title={t("{name} als aktiv setzen", { name: account.username })}
                        onClick={() => void runAccountAction(account.uuid, () => api.setActiveAccount(account.uuid))}
                      >
                        <CircleCheck size={18} />
                      </IconButton>
                    ) : null}
                    <IconButton
                      title={t("Login von {name} erneuern", { name: account.username })}
                      onClick={() => void runAccountAction(account.uuid, () => api.refreshAccount(account.uuid))}
                    >
                      <RefreshCw size={18} />
                    </IconButton>
                    <IconButton title={t("{name} entfernen", { name: account.username })} danger onClick={() => void remove(account)}>
                      <Trash2 size={18} />
                    </IconButton>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
