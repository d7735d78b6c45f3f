// The client of the online service: transport, session and presence connection.
export * from "./types";
export {
  ServiceError,
  insecureServiceText,
  isSafeServiceUrl,
  noServiceText,
  pathSegment,
  readServiceReply,
  serviceSend,
  unreachableText,
} from "./client";
export {
  linkMinecraftAccount,
  loadFriends,
  loadInvites,
  notifyInvite,
  onInvite,
  refreshAccessToken,
  removeInvite,
  serviceDownload,
  serviceLogin,
  serviceLogout,
  serviceRegister,
  serviceRequest,
  serviceSession,
  signOutLocally,
  startServiceSession,
  updateSession,
  useFriendsBadge,
  useOpenInvites,
  useServiceSession,
} from "./session";
export {
  connectPresence,
  finalCloseCode,
  pushFriendsToGames,
  sendActivity,
  tunnelAddressIn,
  watchGames,
  worldTunnelDomain,
  worldTunnelPattern,
} from "./presence";
