// One method per back-end command. Each sends the command's name and an argument
// object with exactly the listed camelCase keys, and resolves with the command's JSON
// result or rejects with its German error text.
import { invoke, openDialog, openUrl as openShellUrl, revealItemInDir, saveDialog, type DialogOptions } from "./bridge";
import type {
  Account,
  AppInfo,
  BlockedBatch,
  ContentCategory,
  ContentEntry,
  ContentVersion,
  DeviceCode,
  ImportResult,
  InstallRequest,
  InstallResult,
  Instance,
  InstanceSettings,
  JavaRuntime,
  LoaderVersion,
  LogFileInfo,
  ModpackSource,
  NewInstance,
  ProjectDetails,
  SearchQuery,
  SearchResult,
  Skin,
  SkinProfile,
  SkinVariant,
  UpdateInfo,
  VersionFilter,
  VersionSummary,
} from "./types";

export { listenEvent, listenEventBatch } from "./bridge";

/** The back end's text for a sign-in that was cancelled (not a failure). */
export const loginCancelledText = "Anmeldung abgebrochen";

/** The back end's refusal of a start while the instance runs or is being installed. */
export const alreadyRunningText = "Die Instanz läuft bereits.";

/** The back end's refusal of a change or an installation while the instance is busy. */
export const instanceBusyText = "Die Instanz läuft gerade oder wird installiert.";

const call = invoke;

export const api = {
  appInfo: () => call<AppInfo>("app_info"),
  startLogin: () => call<DeviceCode>("auth_start_login"),
  finishLogin: (code: Pick<DeviceCode, "deviceCode" | "interval" | "expiresIn">) =>
    call<Account>("auth_finish_login", { deviceCode: code.deviceCode, interval: code.interval, expiresIn: code.expiresIn }),
  cancelLogin: () => call<null>("auth_cancel_login"),
  listAccounts: () => call<Account[]>("accounts_list"),
  setActiveAccount: (uuid: string) => call<Account>("accounts_set_active", { uuid }),
  removeAccount: (uuid: string) => call("accounts_remove", { uuid }),
  refreshAccount: (uuid: string) => call<Account>("accounts_refresh", { uuid }),
  minecraftVersions: (includeSnapshots: boolean) => call<VersionSummary[]>("versions_minecraft", { includeSnapshots }),
  loaderVersions: (loader: string, mcVersion: string) => call<LoaderVersion[]>("versions_loader", { loader, mcVersion }),
  installedJava: () => call<JavaRuntime[]>("java_installed"),
  listInstances: () => call<Instance[]>("instances_list"),
  createInstance: (input: NewInstance) => call<Instance>("instances_create", { input }),
  updateInstance: (id: string, settings: InstanceSettings) => call<Instance>("instances_update", { id, settings }),
  duplicateInstance: (id: string) => call<Instance>("instances_duplicate", { id }),
  deleteInstance: (id: string) => call("instances_delete", { id }),
  exportInstance: (id: string, path: string) => call<null>("instances_export", { id, path }),
  importInstance: (path: string) => call<Instance>("instances_import", { path }),
  installInstance: (id: string) => call("instance_install", { id }),
  launch: (id: string, join: string | null = null) => call<null>("instance_launch", { id, join }),
  kill: (id: string) => call<null>("instance_kill", { id }),
  busyInstances: () => call<string[]>("instance_busy"),
  listLogs: (id: string) => call<LogFileInfo[]>("logs_list", { id }),
  readLog: (id: string, name: string) => call<string>("logs_read", { id, name }),
  exportLog: (id: string, name: string, dest: string) => call<null>("logs_export", { id, name, dest }),
  search: (query: SearchQuery) => call<SearchResult>("content_search", { query }),
  categories: (platform: string, projectType: string) =>
    call<ContentCategory[]>("content_categories", { platform, projectType }),
  project: (platform: string, id: string, projectType: string) =>
    call<ProjectDetails>("content_project", { platform, id, projectType }),
  versions: (platform: string, id: string, projectType: string, filter: VersionFilter) =>
    call<ContentVersion[]>("content_versions", { platform, id, projectType, filter }),
  changelog: (platform: string, projectId: string, versionId: string) =>
    call<string>("content_changelog", { platform, projectId, versionId }),
  installContent: (request: InstallRequest) => call<InstallResult>("content_install", { request }),
  listContent: (instanceId: string) => call<ContentEntry[]>("content_list", { instanceId }),
  setContentEnabled: (instanceId: string, path: string, enabled: boolean) =>
    call("content_set_enabled", { instanceId, path, enabled }),
  removeContent: (instanceId: string, path: string) => call("content_remove", { instanceId, path }),
  addLocalContent: (instanceId: string, projectType: string, files: unknown) =>
    call<number>("content_add_local", { instanceId, projectType, files }),
  worlds: (instanceId: string) => call<string[]>("content_worlds", { instanceId }),
  checkUpdates: (instanceId: string) => call<UpdateInfo[]>("content_check_updates", { instanceId }),
  applyUpdate: (instanceId: string, update: UpdateInfo) =>
    call<InstallResult>("content_apply_update", { instanceId, update }),
  installModpack: (source: ModpackSource) => call<ImportResult>("modpack_install", { source }),
  importModpack: (path: string) => call<ImportResult>("modpack_import", { path }),
  blockedList: () => call<BlockedBatch[]>("blocked_list"),
  blockedPick: (batchId: string, fileId: string, path: string) => call<null>("blocked_pick", { batchId, fileId, path }),
  blockedDismiss: (batchId: string) => call<null>("blocked_dismiss", { batchId }),
  skins: () => call<Skin[]>("skins_list"),
  addSkinFile: (path: string, name: string | null, variant: SkinVariant) => call<Skin>("skins_add_file", { path, name, variant }),
  importPlayerSkin: (player: string) => call<Skin>("skins_import_player", { player }),
  updateSkin: (id: string, name: string, variant: SkinVariant) => call<Skin>("skins_update", { id, name, variant }),
  deleteSkin: (id: string) => call("skins_delete", { id }),
  exportSkin: (id: string, dest: string) => call("skins_export", { id, dest }),
  skinProfile: (uuid: string) => call<SkinProfile>("skins_profile", { uuid }),
  applySkin: (uuid: string, skinId: string) => call<SkinProfile>("skins_apply", { uuid, skinId }),
  resetSkin: (uuid: string) => call<SkinProfile>("skins_reset", { uuid }),
  setCape: (uuid: string, capeId: string | null) => call<SkinProfile>("skins_set_cape", { uuid, capeId }),
  saveCurrentSkin: (uuid: string) => call<Skin>("skins_save_current", { uuid }),
  menuEnabled: () => call<boolean>("menu_enabled_get"),
  setMenuEnabled: (enabled: boolean) => call<null>("menu_enabled_set", { enabled }),
  writeGameFriends: (instanceId: string, friends: unknown) => call("game_friends_write", { instanceId, friends }),
  socialTokenGet: () => call<string | null>("social_token_get"),
  socialTokenSet: (token: string | null) => call<null>("social_token_set", { token }),
  shareBuild: (id: string, includeConfigs: boolean) => call("share_build", { id, includeConfigs }),
  shareImport: (name: string, manifest: unknown, files: string | null) => call("share_import", { name, manifest, files }),
};

/** Native open dialog; null when cancelled, else a path, or a list with options.multiple. */
export function openFileDialog(options: DialogOptions = {}) {
  return openDialog(Object.freeze(options));
}

/** Native save dialog; null when cancelled, else the chosen path. */
export function saveFileDialog(options: DialogOptions = {}) {
  return saveDialog(Object.freeze(options));
}

/** Opens a web or mail address outside the window. */
export function openUrl(url: string) {
  return openShellUrl(url);
}

/** Shows a file or folder selected in the system's file manager. */
export function revealInFolder(path: string) {
  return revealItemInDir(path);
}
