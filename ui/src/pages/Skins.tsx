// The skins page lives in a module of its own that is fetched the first time the page
// is shown.
import { t } from "../i18n";
import type { Account } from "../lib/types";
import { PagePlaceholder } from "./PagePlaceholder";

export function Skins(_props: { activeAccount: Account | null; onLogin: () => void; onAccountsChanged: () => Promise<void> }) {
  return <PagePlaceholder title={t("Skins")} />;
}
