import type { Forward } from "../../api/types";

/** The listening side as the user types it into a client: "host:port". */
export const localAddress = (rule: Forward) => `${rule.bindHost}:${rule.bindPort}`;

/** The destination as the server sees it: "host:port". */
export const destAddress = (rule: Forward) => `${rule.destHost}:${rule.destPort}`;
