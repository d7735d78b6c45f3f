// The wire format of the online service as the page uses it: one row per route, with
// the request's method, path pattern, body keys and whether it carries the bearer token.
// The stand-in service checks every request against this table and records each
// mismatch, so a test can assert that the page never sent anything else.

const packBody = ["name", "description", "visibility", "iconUrl", "manifest", "files"];

/** `body`: null = no body and no content type; else the exact set(s) of JSON keys. */
export const routeTable = [
  { method: "POST", path: "/api/auth/login", body: [["username", "password"]], auth: "none" },
  { method: "POST", path: "/api/auth/register", body: [["username", "password"]], auth: "none" },
  { method: "POST", path: "/api/auth/refresh", body: [["refreshToken"]], auth: "none" },
  { method: "POST", path: "/api/auth/logout", body: [["refreshToken"]], auth: "none" },
  { method: "PUT", path: "/api/me/minecraft", body: [["uuid", "name"]], auth: "bearer" },
  { method: "GET", path: "/api/friends", body: null, auth: "bearer" },
  { method: "POST", path: "/api/friends/requests", body: [["username"]], auth: "bearer" },
  { method: "POST", path: "/api/friends/requests/:id/accept", body: null, auth: "bearer" },
  { method: "DELETE", path: "/api/friends/requests/:id", body: null, auth: "bearer" },
  { method: "DELETE", path: "/api/friends/:id", body: null, auth: "bearer" },
  { method: "GET", path: "/api/invites", body: null, auth: "bearer" },
  { method: "GET", path: "/api/invites/:id", body: null, auth: "bearer" },
  {
    method: "POST",
    path: "/api/invites",
    body: [["to", "kind", "address", "packId", "mcVersion", "loader", "message"]],
    auth: "bearer",
  },
  { method: "POST", path: "/api/invites/:id/respond", body: [["accept"]], auth: "bearer" },
  { method: "GET", path: "/api/packs", query: { scope: ["friends", "public", "mine"] }, body: null, auth: "bearer" },
  { method: "POST", path: "/api/packs", body: [packBody], auth: "bearer" },
  { method: "PATCH", path: "/api/packs/:id", body: [packBody, ["visibility"]], auth: "bearer" },
  { method: "DELETE", path: "/api/packs/:id", body: null, auth: "bearer" },
  { method: "GET", path: "/api/packs/:id", body: null, auth: "bearer" },
  { method: "GET", path: "/api/packs/:id/files", body: null, auth: "bearer" },
  { method: "POST", path: "/api/packs/:id/import", body: null, auth: "bearer" },
  { method: "POST", path: "/api/packs/:id/report", body: [["reason"]], auth: "bearer" },
];

function matchPath(pattern, path) {
  const want = pattern.split("/");
  const got = path.split("/");
  if (want.length !== got.length) return null;
  const params = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i].startsWith(":")) {
      if (got[i] === "") return null;
      params[want[i].slice(1)] = decodeURIComponent(got[i]);
    } else if (want[i] !== got[i]) return null;
  }
  return params;
}

/** The route of a method and path, with its parameters, or null. */
export function findRoute(method, path) {
  for (const route of routeTable) {
    if (route.method !== method) continue;
    const params = matchPath(route.path, path);
    if (params) return { route, params };
  }
  return null;
}

const sameKeys = (object, keys) => {
  const have = Object.keys(object).sort();
  const want = [...keys].sort();
  return have.length === want.length && have.every((key, i) => key === want[i]);
};

/**
 * The mismatches of one request against its route: {method, url, headers, rawBody}
 * (headers lower-case). An empty list means the request is what the table says.
 */
export function checkRequest({ method, url, headers, rawBody }) {
  const { pathname, searchParams } = new URL(url, "http://service");
  const found = findRoute(method, pathname);
  if (!found) return [`no route ${method} ${pathname}`];
  const { route } = found;
  const problems = [];
  const query = [...searchParams.keys()];
  const allowed = Object.keys(route.query ?? {});
  for (const key of query) if (!allowed.includes(key)) problems.push(`unexpected query ${key}`);
  for (const key of allowed) {
    if (!route.query[key].includes(searchParams.get(key))) problems.push(`query ${key}=${searchParams.get(key)}`);
  }
  const bearer = headers.authorization;
  if (route.auth === "none" && bearer !== undefined) problems.push("authorization sent on a route without auth");
  if (route.auth === "bearer" && !/^Bearer \S+$/.test(bearer ?? "")) problems.push("no bearer token");
  const type = headers["content-type"];
  if (route.body === null) {
    if (type !== undefined) problems.push("content-type without a body");
    if (rawBody.length > 0) problems.push("body on a route without one");
  } else {
    if (type !== "application/json") problems.push(`content-type ${type}`);
    let parsed;
    try {
      parsed = JSON.parse(rawBody.toString("utf8"));
    } catch {
      problems.push("body is not JSON");
    }
    if (parsed !== undefined) {
      if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) problems.push("body is not an object");
      else if (!route.body.some((keys) => sameKeys(parsed, keys))) {
        problems.push(`body keys ${Object.keys(parsed).sort().join(",")}`);
      }
    }
  }
  return problems;
}
