// The friends page without DOM: what a friend's row says, the section title, the rules
// of the sign-in form, when the link hint shows, and the service paths of its actions.
import { t } from "../i18n";
import { formatAgo } from "./format";
import { loaderLabel } from "./loaders";
import { pathSegment, type Friend } from "./service";

/** The row's line under the name: what the friend plays, or when they were last seen. */
export function presenceText(user: Pick<Friend, "online" | "activity" | "lastSeenAt">): string {
  if (user.online && user.activity)
    return t("spielt {name} ({mc} · {loader})", {
      name: user.activity.instance,
      mc: user.activity.mcVersion,
      loader: loaderLabel(user.activity.loader),
    });
  if (user.online) return t("online");
  if (user.lastSeenAt) return t("zuletzt {when}", { when: formatAgo(user.lastSeenAt) });
  return t("offline");
}

/** "Freunde (2/5 online)": online friends over all friends. */
export function friendsTitle(friends: ReadonlyArray<Pick<Friend, "online">>): string {
  const online = friends.filter((friend) => friend.online).length;
  return `${t("Freunde")} (${online}/${friends.length} ${t("online")})`;
}

/** The tile's letter: the first character of the name in upper case. */
export function initialOf(username: string): string {
  return (Array.from(username)[0] ?? "?").toUpperCase();
}

export type LoginMode = "login" | "register";

export interface LoginForm {
  mode: LoginMode;
  name: string;
  password: string;
  repeat: string;
  busy: boolean;
}

/** Registration asks for 8 characters; signing in only for a password at all. */
export function canSubmitLogin(form: LoginForm): boolean {
  if (form.busy || form.name.trim() === "") return false;
  return form.mode === "register" ? form.password.length >= 8 : form.password.length > 0;
}

/** What the form itself refuses before sending, or null. */
export function loginFormProblem(form: LoginForm): string | null {
  if (form.mode === "register" && form.password !== form.repeat) return t("Die Passwörter stimmen nicht überein.");
  return null;
}

/** The hint to link the active Minecraft account, unless it is a demo or already linked. */
export function showLinkHint(
  activeAccount: { uuid: string; demo: boolean } | null,
  me: { mcUuid?: string | null } | null,
): boolean {
  return activeAccount !== null && !activeAccount.demo && activeAccount.uuid !== (me?.mcUuid ?? undefined);
}

/** Service paths of the friends page's actions. */
export const friendPaths = {
  accept: (id: string) => `/api/friends/requests/${pathSegment(id)}/accept`,
  request: (id: string) => `/api/friends/requests/${pathSegment(id)}`,
  friend: (id: string) => `/api/friends/${pathSegment(id)}`,
};
