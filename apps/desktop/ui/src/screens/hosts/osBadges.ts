// The badge of each operating system a host can report: logo, colour and name.

import {
  siAlmalinux, siAlpinelinux, siApple, siArchlinux, siCentos, siDebian, siFedora, siFreebsd, siKalilinux,
  siLinux, siLinuxmint, siManjaro, siOpensuse, siRaspberrypi, siRedhat, siRockylinux, siUbuntu,
} from "simple-icons";

export interface OsBadge {
  /** One filled path on a 24 × 24 grid. */
  logo: string;
  color: string;
  label: string;
}

const badge = (logo: { path: string }, color: string, label: string): OsBadge => ({ logo: logo.path, color, label });

export const osBadges: Readonly<Record<string, OsBadge>> = {
  ubuntu: badge(siUbuntu, "#E95420", "Ubuntu"),
  debian: badge(siDebian, "#D70A53", "Debian"),
  raspbian: badge(siRaspberrypi, "#C51A4A", "Raspberry Pi OS"),
  centos: badge(siCentos, "#9C27B0", "CentOS"),
  fedora: badge(siFedora, "#51A2DA", "Fedora"),
  rhel: badge(siRedhat, "#EE0000", "Red Hat"),
  rocky: badge(siRockylinux, "#10B981", "Rocky Linux"),
  almalinux: badge(siAlmalinux, "#3E7FC1", "AlmaLinux"),
  amzn: badge(siLinux, "#FF9900", "Amazon Linux"),
  alpine: badge(siAlpinelinux, "#2F7FB5", "Alpine"),
  arch: badge(siArchlinux, "#1793D1", "Arch Linux"),
  manjaro: badge(siManjaro, "#35BF5C", "Manjaro"),
  opensuse: badge(siOpensuse, "#73BA25", "openSUSE"),
  "opensuse-leap": badge(siOpensuse, "#73BA25", "openSUSE Leap"),
  "opensuse-tumbleweed": badge(siOpensuse, "#73BA25", "openSUSE Tumbleweed"),
  linuxmint: badge(siLinuxmint, "#86BE43", "Linux Mint"),
  kali: badge(siKalilinux, "#367BF0", "Kali"),
  freebsd: badge(siFreebsd, "#C2272D", "FreeBSD"),
  darwin: badge(siApple, "#A2AAAD", "macOS"),
  linux: badge(siLinux, "#8E979C", "Linux"),
};

export function osBadge(os: string | null | undefined): OsBadge | undefined {
  return os && Object.hasOwn(osBadges, os) ? osBadges[os] : undefined;
}

/** The system's name: its label when known, else the id itself; none without an OS. */
export function osName(os: string | null | undefined): string | undefined {
  if (!os) return undefined;
  return osBadge(os)?.label ?? os;
}
