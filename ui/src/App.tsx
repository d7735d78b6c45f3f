import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { t, useT } from "./i18n";
import { api } from "./lib/api";
import { exposeToTestBridge } from "./lib/bridge";
import { errorText } from "./lib/format";
import { useElementHeight } from "./lib/elementHeight";
import { dropInviteToast, inviteToastMs, pushInviteToast } from "./lib/inviteToasts";
import {
  onGameStopped,
  onInstancesChanged,
  showError,
  startLiveEvents,
  useErrorBanner,
  useInfoLook,
  useInfoToast,
} from "./lib/live";
import type { Account, AppInfo, Instance } from "./lib/types";
import { ManualDownloadsWindow } from "./components/ManualDownloadsWindow";
import { OpenFailedDialog } from "./components/OpenFailedDialog";
import { QuestionDialog } from "./components/QuestionDialog";
import { ErrorBanner, InfoToast, infoToastOffset } from "./components/Notices";
import { Sidebar } from "./components/Sidebar";
import { sidebarBrowseContext, type BrowseContext, type PageId } from "./lib/navigation";
import { onInvite, startServiceSession, useOpenInvites, type Invite } from "./lib/service";
import { FriendsPage } from "./pages/FriendsPage";
import { InviteCard } from "./components/InviteCard";
import { BrowsePage } from "./pages/BrowsePage";
import { SignInDialog } from "./components/SignInDialog";
import { AccountsPage } from "./pages/AccountsPage";
import { HomePage } from "./pages/HomePage";
import { InstancePage } from "./pages/InstancePage";
import { InstancesPage } from "./pages/InstancesPage";
import { SettingsPage } from "./pages/SettingsPage";

/** Room between the page's end and the toasts, in pixels. */
const toastGap = 8;
/** How far the invite toasts' column sits above the window's bottom edge (`bottom-20`). */
const inviteToastsOffset = 80;

// The skins page carries code no other page needs; it is fetched on its first visit.
const Skins = lazy(() => import("./pages/Skins").then((module) => ({ default: module.Skins })));

export function App() {
  useT();
  const [page, setPage] = useState<PageId>("home");
  const [selectedInstanceId, setSelectedInstanceId] = useState<string | null>(null);
  const [browseContext, setBrowseContext] = useState<BrowseContext>({ instanceId: null, projectType: "modpack" });
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [instances, setInstances] = useState<Instance[]>([]);
  const [signInOpen, setSignInOpen] = useState(false);
  const [inviteToasts, setInviteToasts] = useState<Invite[]>([]);
  const errorBanner = useErrorBanner();
  const infoToast = useInfoToast();
  const infoLook = useInfoLook();
  const [infoToastRef, infoToastHeight] = useElementHeight<HTMLDivElement>();
  const [inviteToastsRef, inviteToastsHeight] = useElementHeight<HTMLDivElement>();

  const appInfoRef = useRef<AppInfo | null>(null);
  appInfoRef.current = appInfo;

  const loadAccounts = useCallback(async () => {
    try {
      setAccounts(await api.listAccounts());
    } catch (failure) {
      showError(errorText(failure));
    }
  }, []);

  const loadInstances = useCallback(async () => {
    try {
      setInstances(await api.listInstances());
    } catch (failure) {
      showError(errorText(failure));
    }
  }, []);

  const requestSignIn = useCallback(() => {
    const info = appInfoRef.current;
    if (info && !info.msClientIdConfigured) {
      showError(t("Es ist keine Microsoft Client-ID eingerichtet. Siehe Einstellungen → Konfiguration."));
      setPage("settings");
      return;
    }
    setSignInOpen(true);
  }, []);

  const openInstance = useCallback(
    (id: string) => {
      setSelectedInstanceId(id);
      setPage("instance");
      void loadInstances();
    },
    [loadInstances],
  );

  const browseFor = useCallback((instanceId: string | null, projectType: string) => {
    setBrowseContext({ instanceId, projectType });
    setPage("browse");
  }, []);

  // Browser tests open the browse page for an instance the way the instance page does.
  useEffect(() => exposeToTestBridge({ browseFor }), [browseFor]);

  const navigate = useCallback((target: PageId) => {
    if (target === "browse") setBrowseContext(sidebarBrowseContext);
    setPage(target);
  }, []);

  useEffect(() => {
    startLiveEvents().catch((failure) => showError(errorText(failure)));
    api.appInfo().then(
      (info) => {
        setAppInfo(info);
        void startServiceSession(info.apiUrl);
      },
      (failure) => showError(errorText(failure)),
    );
    void loadAccounts();
    void loadInstances();

    const stopGameStopped = onGameStopped(() => void loadInstances());
    const stopInstancesChanged = onInstancesChanged(() => void loadInstances());
    const stopInvites = onInvite((invite) => {
      setInviteToasts((list) => pushInviteToast(list, invite));
      setTimeout(() => setInviteToasts((list) => dropInviteToast(list, invite.id)), inviteToastMs);
    });
    return () => {
      stopGameStopped();
      stopInstancesChanged();
      stopInvites();
    };
  }, [loadAccounts, loadInstances]);

  // A page change between joining an invite from its toast and its instance being ready
  // means the user moved on: the instance then does not open.
  const pageChanges = useRef(0);
  useEffect(() => {
    pageChanges.current++;
  }, [page, selectedInstanceId]);
  const stayOnPage = useCallback(() => {
    const at = pageChanges.current;
    return () => pageChanges.current === at;
  }, []);

  // An invite answered anywhere (its card on the friends page, too) takes its toast along.
  const openInvites = useOpenInvites();
  const shownToasts = inviteToasts.filter((toast) => openInvites.some((invite) => invite.id === toast.id));
  // The room the toasts take at the window's bottom, measured from its edge.
  const toastTop = Math.max(
    infoToast !== null && infoToastHeight > 0 ? infoToastHeight + infoToastOffset : 0,
    shownToasts.length > 0 && inviteToastsHeight > 0 ? inviteToastsHeight + inviteToastsOffset : 0,
  );
  const toastRoom = toastTop > 0 ? toastTop + toastGap : 0;

  const activeAccount = accounts.find((account) => account.active) ?? null;
  const selectedInstance = instances.find((instance) => instance.id === selectedInstanceId) ?? null;

  function renderPage() {
    switch (page) {
      case "home":
        return (
          <HomePage
            activeAccount={activeAccount}
            instances={instances}
            onLogin={requestSignIn}
            onOpenInstance={openInstance}
            onShowInstances={() => setPage("instances")}
          />
        );
      case "instances":
        return <InstancesPage instances={instances} onOpen={openInstance} onChanged={loadInstances} />;
      case "instance":
        return selectedInstance ? (
          <InstancePage
            key={selectedInstance.id}
            instance={selectedInstance}
            onBack={() => setPage("instances")}
            onChanged={loadInstances}
            onOpen={openInstance}
            onBrowse={(projectType) => browseFor(selectedInstance.id, projectType)}
            onSignIn={() => setPage("friends")}
          />
        ) : null;
      case "friends":
        return <FriendsPage activeAccount={activeAccount} onOpenInstance={openInstance} />;
      case "browse":
        return (
          <BrowsePage
            context={browseContext}
            instances={instances}
            curseforgeConfigured={appInfo?.curseforgeConfigured ?? false}
            onContextChange={setBrowseContext}
            onOpenInstance={openInstance}
          />
        );
      case "skins":
        return (
          <Suspense fallback={<p className="text-sm text-muted">{t("Lädt …")}</p>}>
            <Skins activeAccount={activeAccount} onLogin={requestSignIn} onAccountsChanged={loadAccounts} />
          </Suspense>
        );
      case "accounts":
        return <AccountsPage accounts={accounts} onLogin={requestSignIn} onChanged={loadAccounts} onError={showError} />;
      case "settings":
        return <SettingsPage info={appInfo} />;
    }
  }

  return (
    <div className="flex h-full">
      <Sidebar page={page} onNavigate={navigate} activeAccount={activeAccount} />
      <div className="flex min-w-0 flex-1 flex-col">
        <main className="flex min-h-0 min-w-0 flex-1 flex-col overflow-y-auto px-10 py-8">
          {errorBanner !== null ? <ErrorBanner key={errorBanner} text={errorBanner} /> : null}
          {infoToast !== null ? <InfoToast key={infoToast} text={infoToast} look={infoLook} boxRef={infoToastRef} /> : null}
          {/* The instance page fills the height, so its tab area can scroll on its own. */}
          <div
            key={page === "instance" ? `instance:${selectedInstanceId}` : page}
            className={page === "instance" ? "flex min-h-0 flex-1 animate-fade-up flex-col" : "animate-fade-up"}
          >
            {renderPage()}
          </div>
        </main>
        {/* The page ends above the toasts, so no toast lies over a control. */}
        {toastRoom > 0 ? <div aria-hidden="true" className="shrink-0" style={{ height: toastRoom }} /> : null}
      </div>
      <ManualDownloadsWindow />
      {shownToasts.length > 0 ? (
        <div ref={inviteToastsRef} className="fixed right-5 bottom-20 z-40 flex w-[440px] flex-col gap-2">
          {shownToasts.map((invite) => (
            <div key={invite.id} className="animate-fade-up rounded-xl bg-panel shadow-2xl">
              <InviteCard
                invite={invite}
                compact
                stayed={stayOnPage}
                onOpenInstance={(instanceId) => {
                  setInviteToasts((list) => dropInviteToast(list, invite.id));
                  openInstance(instanceId);
                }}
              />
            </div>
          ))}
        </div>
      ) : null}
      <QuestionDialog />
      <OpenFailedDialog />
      {signInOpen ? (
        <SignInDialog
          onClose={() => setSignInOpen(false)}
          onSuccess={() => {
            setSignInOpen(false);
            void loadAccounts();
          }}
        />
      ) : null}
    </div>
  );
}
