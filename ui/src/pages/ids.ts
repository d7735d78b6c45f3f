export type PageId = "home" | "instances" | "instance" | "friends" | "browse" | "skins" | "accounts" | "settings";

export interface BrowseContext {
  instanceId: string | null;
  projectType: string;
}
