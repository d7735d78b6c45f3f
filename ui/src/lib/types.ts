// Back-end records as the front end reads them.

export interface AppInfo {
  version: string;
  configPath: string;
  msClientIdConfigured: boolean;
  curseforgeConfigured: boolean;
  apiUrl: string | null;
}

export interface Account {
  uuid: string;
  username: string;
  skinUrl: string | null;
  mcTokenExpiresAt: number;
  addedAt: number;
  lastUsedAt: number | null;
  active: boolean;
  demo: boolean;
}

export interface DeviceCode {
  deviceCode: string;
  userCode: string;
  verificationUri: string;
  expiresIn: number;
  interval: number;
}

export type LoaderId = "vanilla" | "fabric" | "quilt" | "forge" | "neoforge";

export interface Instance {
  id: string;
  name: string;
  mcVersion: string;
  loader: LoaderId;
  loaderVersion: string | null;
  versionId: string | null;
  javaPath: string | null;
  memoryMinMb: number;
  memoryMaxMb: number;
  jvmArgs: string;
  width: number | null;
  height: number | null;
  createdAt: number;
  lastPlayedAt: number | null;
  playTimeSecs: number;
  gameDir: string;
  iconUrl: string | null;
}

/** The editable settings of an instance, as `instances_update` takes them. */
export type InstanceSettings = Pick<
  Instance,
  "name" | "mcVersion" | "loader" | "loaderVersion" | "javaPath" | "memoryMinMb" | "memoryMaxMb" | "jvmArgs" | "width" | "height"
>;

export type NewInstance = Pick<Instance, "name" | "mcVersion" | "loader" | "loaderVersion">;

export interface VersionSummary {
  id: string;
  kind: string;
  releaseTime: string;
}

export interface LoaderVersion {
  id: string;
  stable: boolean;
}

export interface JavaRuntime {
  major: number;
  path: string;
}

export interface LogFileInfo {
  name: string;
  size: number;
  modified: number;
}

export interface BlockedFile {
  fileId: string;
  projectId: string;
  title: string;
  fileName: string;
  sha1: string | null;
  pageUrl: string;
  resolved: boolean;
}

export interface BlockedBatch {
  id: string;
  title: string;
  instanceId: string | null;
  files: BlockedFile[];
}

export type GameState = "stopped" | "installing" | "launching" | "running";

export interface InstallStep {
  stage: string;
  done: number;
  total: number;
}

export interface LogLine {
  line: string;
  level: "DEBUG" | "INFO" | "WARN" | "ERROR" | "FATAL" | null;
  stream: "stdout" | "stderr" | "launcher";
}

// Platform content, as the catalogue and installation commands hand it over.

export type PlatformId = "modrinth" | "curseforge" | "hangar";

export type ContentTypeId = "modpack" | "mod" | "shader" | "resourcepack" | "datapack" | "plugin";

export interface SearchQuery {
  platform: "all" | PlatformId;
  projectType: string;
  query: string;
  gameVersion: string | null;
  loader: string | null;
  category: string | null;
  sort: "relevance" | "downloads" | "updated" | "newest";
  page: number;
  pageSize: number;
}

export interface SearchHit {
  platform: PlatformId;
  id: string;
  slug: string;
  title: string;
  description: string;
  author: string;
  iconUrl: string | null;
  downloads: number;
  updated: string | null;
  categories: string[];
  projectType: string;
  url: string;
}

export interface SearchResult {
  hits: SearchHit[];
  total: number;
  page: number;
  pageSize: number;
  warnings: string[];
}

export interface ContentCategory {
  id: string;
  name: string;
}

export interface NamedLink {
  name: string;
  url: string;
}

export interface ProjectDetails {
  platform: PlatformId;
  id: string;
  slug: string;
  title: string;
  description: string;
  body: string;
  bodyFormat: string;
  author: string;
  iconUrl: string | null;
  downloads: number;
  updated: string | null;
  categories: string[];
  gallery: Array<{ url: string; title: string | null }>;
  links: NamedLink[];
  url: string;
  projectType: string;
}

export interface ContentFile {
  url: string | null;
  fileName: string;
  size: number;
  sha1: string | null;
  sha256: string | null;
  externalUrl: string | null;
}

export interface ContentDependency {
  projectId: string | null;
  versionId: string | null;
  name: string | null;
  kind: "required" | "optional" | "incompatible" | "embedded";
}

export interface ContentVersion {
  platform: PlatformId;
  id: string;
  projectId: string;
  name: string;
  versionNumber: string;
  versionType: string;
  date: string;
  downloads: number;
  gameVersions: string[];
  loaders: string[];
  changelog: string | null;
  changelogFormat: string;
  file: ContentFile | null;
  dependencies: ContentDependency[];
}

export interface VersionFilter {
  gameVersion: string | null;
  loader: string | null;
}

export type InstallTarget =
  | { kind: "instance"; instanceId: string; world: string | null }
  | { kind: "folder"; path: string };

export interface InstallRequest {
  platform: string;
  projectId: string;
  versionId: string | null;
  projectType: string;
  target: InstallTarget;
}

export interface InstallResult {
  installed: Array<{ title: string; versionName: string; fileName: string; dependency: boolean }>;
  blocked: number;
  external: NamedLink[];
  warnings: string[];
}

export interface ModpackSource {
  platform: string;
  projectId: string;
  versionId: string;
}

export interface ImportResult {
  instance: Instance;
  blocked: number;
  warnings: string[];
}

/** One file or folder of an instance's content. */
export interface ContentEntry {
  path: string;
  fileName: string;
  projectType: string;
  enabled: boolean;
  isDir: boolean;
  size: number;
  world: string | null;
  platform: PlatformId | null;
  projectId: string | null;
  versionId: string | null;
  title: string | null;
  versionName: string | null;
  iconUrl: string | null;
}

/** A newer version of one installed content entry. */
export interface UpdateInfo {
  path: string;
  title: string;
  platform: "modrinth" | "curseforge";
  projectId: string;
  projectType: string;
  currentVersion: string | null;
  newVersionId: string;
  newVersionName: string;
}

export type SkinVariant = "classic" | "slim";

/** One skin of the local library. */
export interface Skin {
  id: string;
  name: string;
  variant: SkinVariant;
  sha1: string;
  createdAt: number;
  lastUsedAt: number | null;
  dataUrl: string;
}

export interface ProfileSkin {
  url: string;
  variant: SkinVariant;
  dataUrl: string;
  libraryId: string | null;
}

export interface ProfileCape {
  id: string;
  alias: string | null;
  active: boolean;
  dataUrl: string | null;
}

/** An account's skin and capes at the game's services. */
export interface SkinProfile {
  uuid: string;
  name: string;
  skin: ProfileSkin | null;
  capes: ProfileCape[];
}
