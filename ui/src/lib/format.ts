// Short texts for numbers, sizes, times and failures, in the active language.
import { currentLanguage, currentLocale, t, translateBackendText } from "../i18n";

/** Public service that renders a player's head by UUID under /avatar/{uuid}/{size}. */
const avatarBaseUrl = "https://mc-heads.net";

const enDash = "\u2013";
const dayMs = 86_400_000;

export function formatDecimal(n: number): string {
  return n.toLocaleString(currentLocale(), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

export function formatCount(n: number): string {
  const locale = currentLocale();
  if (n < 10_000) return n.toLocaleString(locale);
  if (n < 1_000_000 && currentLanguage() === "de") return `${Math.round(n / 1000)} Tsd.`;
  return new Intl.NumberFormat(locale, {
    notation: "compact",
    compactDisplay: "short",
    maximumFractionDigits: n < 1_000_000 ? 0 : 1,
  }).format(n);
}

export function formatAgo(time: string | null | undefined): string {
  if (!time) return enDash;
  const then = new Date(time).getTime();
  if (Number.isNaN(then)) return enDash;
  const days = Math.floor((Date.now() - then) / dayMs);
  if (days < 1) return t("heute");
  if (days === 1) return t("gestern");
  if (days < 30) return t("vor {n} Tagen", { n: days });
  if (days < 365) return t("vor {n} Mon.", { n: Math.floor(days / 30) });
  return t("vor {n} J.", { n: Math.floor(days / 365) });
}

export function formatSize(bytes: number): string {
  if (bytes >= 1024 * 1024) return `${formatDecimal(bytes / 1024 / 1024)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

export function formatPlayTime(seconds: number): string {
  if (!(seconds >= 60)) return enDash;
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return h > 0 ? `${h} h ${m} min` : `${m} min`;
}

export function formatDateTime(seconds: number | null | undefined): string {
  if (!seconds) return t("nie");
  return new Intl.DateTimeFormat(currentLocale(), {
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  }).format(new Date(seconds * 1000));
}

/** The message of whatever a failed call rejected with, in the active language. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return translateBackendText(failure);
  if (failure instanceof Error) return translateBackendText(failure.message);
  return t("Unbekannter Fehler");
}

export function avatarUrl(uuid: string, size = 64): string {
  return `${avatarBaseUrl}/avatar/${uuid}/${size}`;
}
