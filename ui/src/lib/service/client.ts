// The transport to the online service: its base URL, the access token (memory only),
// one raw request and the reading of a reply. No session logic lives here.

/** No service configured. */
export const noServiceText = "Es ist kein QUARRYTIDE-Server eingerichtet.";
/** The service could not be reached. */
export const unreachableText = "Der QUARRYTIDE-Server ist nicht erreichbar.";
/** A base URL over which no password or token may travel. */
export const insecureServiceText = "Die Adresse des QUARRYTIDE-Servers muss mit https:// beginnen.";

/** A failed service call: `status` 0 for no service or no connection, else the HTTP status. */
export class ServiceError extends Error {
  readonly status: number;
  constructor(status: number, message: string) {
    super(message);
    this.name = "ServiceError";
    this.status = status;
  }
}

let baseUrl = "";
// Never written to storage: it lives as long as the page.
let accessToken: string | null = null;

export function setBaseUrl(url: string | null | undefined) {
  baseUrl = url ?? "";
}

export function serviceBaseUrl(): string {
  return baseUrl;
}

export function currentAccessToken(): string | null {
  return accessToken;
}

export function setAccessToken(token: string | null) {
  accessToken = token;
}

const loopbackHosts = new Set(["127.0.0.1", "localhost", "[::1]"]);

/**
 * Whether passwords and tokens may be sent to `url`: https anywhere, plain http only to
 * this machine (the stand-in service).
 */
export function isSafeServiceUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.username !== "" || parsed.password !== "") return false;
  if (parsed.protocol === "https:") return true;
  return parsed.protocol === "http:" && loopbackHosts.has(parsed.hostname);
}

/** The base URL, or the error that keeps a request from being sent. */
export function usableBaseUrl(): string {
  if (baseUrl === "") throw new ServiceError(0, noServiceText);
  if (!isSafeServiceUrl(baseUrl)) throw new ServiceError(0, insecureServiceText);
  return baseUrl;
}

/** An id as one path segment: encoded, and never "." or ".." (which would climb the path). */
export function pathSegment(id: string): string {
  const segment = encodeURIComponent(String(id));
  if (segment === "" || segment === "." || segment === "..") throw new ServiceError(0, `Ungültige Eingabe: ${id}`);
  return segment;
}

/**
 * Sends one request. A body goes as JSON with its content type; a token as bearer. The
 * token defaults to the current access token; pass null for none.
 */
export async function serviceSend(method: string, path: string, body?: unknown, token?: string | null): Promise<Response> {
  const base = usableBaseUrl();
  const bearer = token === undefined ? accessToken : token;
  const headers: Record<string, string> = {};
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["content-type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  if (bearer) headers.authorization = `Bearer ${bearer}`;
  try {
    return await fetch(base + path, init);
  } catch {
    throw new ServiceError(0, unreachableText);
  }
}

async function jsonBody(reply: Response): Promise<unknown> {
  if (!(reply.headers.get("content-type") ?? "").includes("json")) return null;
  try {
    return await reply.json();
  } catch {
    return null;
  }
}

/** The error text of a parsed body, when it carries one. */
export function bodyError(body: unknown): string | null {
  if (body === null || typeof body !== "object") return null;
  const error = (body as { error?: unknown }).error;
  return typeof error === "string" && error !== "" ? error : null;
}

/** The parsed JSON body (null when the reply is not JSON); a non-2xx reply raises a `ServiceError`. */
export async function readServiceReply(reply: Response): Promise<unknown> {
  const body = await jsonBody(reply);
  if (!reply.ok) throw new ServiceError(reply.status, bodyError(body) ?? `HTTP ${reply.status}`);
  return body;
}

/** The parsed JSON body of a reply, or null; never raises. */
export function readJsonQuietly(reply: Response): Promise<unknown> {
  return jsonBody(reply);
}
