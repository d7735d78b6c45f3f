// Adds a Microsoft account through the device-code flow. The back end does the waiting
// and the whole sign-in in one long call; the dialog shows the phase and the code.
import { useEffect, useRef, useState } from "react";
import { Check, Copy, ExternalLink, LoaderCircle } from "lucide-react";
import { t } from "../i18n";
import { api, loginCancelledText } from "../lib/api";
import { openOutside } from "../lib/opener";
import { errorText } from "../lib/format";
import type { Account, DeviceCode } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { DialogButton, Modal } from "./primitives";

type SignInPhase = "requesting" | "waiting" | "finishing" | "error";

const copiedMarkMs = 1500;

export function SignInDialog({ onClose, onSuccess }: { onClose: () => void; onSuccess: (account: Account) => void }) {
  const [phase, setPhase] = useState<SignInPhase>("requesting");
  const [deviceCode, setDeviceCode] = useState<DeviceCode | null>(null);
  const [failureText, setFailureText] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const mounted = useMounted();
  const latest = useRef({ onSuccess });
  latest.current = { onSuccess };

  async function startSignIn() {
    setPhase("requesting");
    setFailureText(null);
    try {
      const code = await api.startLogin();
      if (!mounted()) return;
      setDeviceCode(code);
      setPhase("waiting");
      const account = await api.finishLogin(code);
      if (!mounted()) return;
      setPhase("finishing");
      latest.current.onSuccess(account);
    } catch (failure) {
      // A cancelled attempt was ended on purpose (closed, or replaced by a newer one).
      if (!mounted() || failure === loginCancelledText) return;
      setFailureText(errorText(failure));
      setPhase("error");
    }
  }

  useEffect(() => {
    void startSignIn();
  }, []);

  function closeSignIn() {
    api.cancelLogin().catch(() => {});
    onClose();
  }

  async function copyUserCode(): Promise<boolean> {
    if (!deviceCode) return false;
    try {
      await navigator.clipboard.writeText(deviceCode.userCode);
    } catch {
      return false;
    }
    if (mounted()) setCopied(true);
    setTimeout(() => {
      if (mounted()) setCopied(false);
    }, copiedMarkMs);
    return true;
  }

  async function copyAndOpenBrowser() {
    if (!deviceCode) return;
    // Without the copy the user can still type the code shown here; the browser opens anyway.
    await copyUserCode();
    await openOutside(deviceCode.verificationUri);
  }

  const showCode = (phase === "waiting" || phase === "finishing") && deviceCode !== null;

  return (
    <Modal
      title={t("Mit Microsoft anmelden")}
      subtitle={t("Melde dich mit dem Konto an, das Minecraft besitzt.")}
      onClose={closeSignIn}
      className="w-[440px] p-7"
      data-phase={phase}
    >
      {phase === "requesting" ? (
        <p className="flex items-center justify-center gap-2.5 py-8 text-sm text-muted">
          <LoaderCircle size={18} className="animate-spin" />
          {t("Code wird angefordert …")}
        </p>
      ) : null}

      {showCode ? (
        <div className="mt-6">
          <ol className="flex flex-col gap-1.5 text-sm text-muted">
            <li>
              1. {t("Öffne")} <span className="font-medium [overflow-wrap:anywhere] text-white select-text">{deviceCode.verificationUri}</span>
            </li>
            <li>2. {t("Gib diesen Code ein:")}</li>
          </ol>
          <button
            type="button"
            title={t("Code kopieren")}
            onClick={() => void copyUserCode()}
            className="group mt-4 flex w-full items-center justify-center gap-4 rounded-xl border border-line bg-base py-4 transition-colors hover:border-accent/60"
          >
            <span data-testid="user-code" className="font-mono text-[30px] font-bold tracking-[0.3em] text-white">
              {deviceCode.userCode}
            </span>
            {copied ? (
              <Check size={18} data-testid="copied-mark" className="text-emerald-400" />
            ) : (
              <Copy size={18} className="text-muted transition-colors group-hover:text-white" />
            )}
          </button>
          <button
            type="button"
            onClick={() => void copyAndOpenBrowser()}
            className="mt-3 flex w-full items-center justify-center gap-2 rounded-xl bg-accent py-3 font-semibold text-white shadow-lg shadow-accent/20 transition-colors hover:bg-accent-soft"
          >
            <ExternalLink size={17} />
            {t("Code kopieren & Browser öffnen")}
          </button>
          <p data-testid="sign-in-status" className="mt-5 flex items-center justify-center gap-2 text-sm text-muted">
            <LoaderCircle size={15} className="animate-spin" />
            {phase === "waiting" ? t("Warte auf Bestätigung im Browser …") : t("Minecraft-Profil wird geladen …")}
          </p>
        </div>
      ) : null}

      {phase === "error" ? (
        <div className="mt-6">
          <p
            data-testid="sign-in-error"
            className="rounded-xl border border-red-500/30 bg-red-500/10 px-4 py-3 text-sm whitespace-pre-line [overflow-wrap:anywhere] text-red-200 select-text"
          >
            {failureText}
          </p>
          <div className="mt-4 grid grid-cols-2 gap-2">
            <DialogButton look="secondary" onClick={closeSignIn}>
              {t("Schließen")}
            </DialogButton>
            <DialogButton look="primary" onClick={() => void startSignIn()}>
              {t("Erneut versuchen")}
            </DialogButton>
          </div>
        </div>
      ) : null}
    </Modal>
  );
}
