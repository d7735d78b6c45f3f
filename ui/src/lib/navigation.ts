// The pages the sidebar leads to, and what the browse page is opened for.
export type PageId = "home" | "instances" | "instance" | "friends" | "browse" | "skins" | "accounts" | "settings";

export interface BrowseContext {
  instanceId: string | null;
  projectType: string;
}

/**
 * The browse context when the sidebar opens the browse page: unbound, with modpacks
 * when the previous context belonged to an instance, else the type last picked.
 */
export function sidebarBrowseContext(previous: BrowseContext): BrowseContext {
  return { instanceId: null, projectType: previous.instanceId !== null ? "modpack" : previous.projectType };
}
