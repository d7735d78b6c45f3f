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
