// The maker's legal documents, in the order they are listed wherever they
// appear: licence agreement, consent, policy.

import { pageSettings } from "./page-settings";

export interface LegalLink {
    title: string;
    authLabel: string;
    url: string;
}

const site = (page: string) => `https://${pageSettings.siteHost}${page}`;

export const legalLinks = {
    eula: { title: "Лицензионное соглашение", authLabel: "Лицензионного соглашения", url: site("/eula") },
    personalDataConsent: {
        title: "Согласие на обработку персональных данных",
        authLabel: "Согласие на обработку персональных данных",
        url: site("/agreement"),
    },
    personalDataPolicy: {
        title: "Политика обработки персональных данных",
        authLabel: "Политике обработки персональных данных",
        url: site("/privacypolicy"),
    },
} as const satisfies Record<string, LegalLink>;
